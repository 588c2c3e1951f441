// How a track's keys meet glTF's frame and the host's: keys played by the real module against a
// glTF camera built independently, world matrices mirrored, and the eye height of an act type.
#include "tools/gltf/gltf_frames.h"

#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"

namespace {

using namespace gltf_test;

struct FrameCase {
    const char* label;
    CameraKey key;
    glm::dmat4 follow;
    std::optional<std::string> act;
    double eyeHeight;
};

// The module's own playback shows a key as a glTF camera at (x, y, z) turned by yaw ay, pitch ax
// and roll az, followed by the model and seen with x mirrored.
TEST(Frames, KeysPlayAsAGltfCameraSeenWithXMirrored) {
    const FrameCase cases[] = {
        {"level, ahead", {0, 0, 0, 0, 0, 0}, kStill, std::nullopt, 1.5},
        {"moved, yaw a quarter turn", {1, 2, 3, 0, 1.5707964f, 0}, kStill, std::nullopt, 1.5},
        {"pitch up, yaw back", {-2, 0.5f, 1, 0.6f, 3.0f, 0}, kStill, "sit", 1.2},
        {"pitch down, yaw negative, rolled", {0.5f, 1, -4, -1.2f, -2.2f, 0.8f}, kStill, "gov", 1.0},
        {"under a turned and scaled model", {1, 2, 3, 0.3f, -0.9f, 0.2f}, kTurnedAndScaled, "sit", 1.2},
        {"steep, under the model", {-3, 1, 0.5f, 1.3f, 2.9f, -0.4f}, kTurnedAndScaled, std::nullopt, 1.5},
    };
    for (const FrameCase& c : cases) {
        TempFolder folder;
        folder.WriteTrack("pinned", {c.key, c.key});
        records::Scene scene;
        scene.track = "pinned";
        scene.frames = 2;
        scene.actType = c.act;
        scene.world = HostRows(c.follow);
        const devhost::PlayResult result = Play(scene, folder.root());
        ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
        ASSERT_TRUE(result.frames.back().camera) << c.label;
        const auto& camera = *result.frames.back().camera;

        const glm::dmat3 rotation = CameraRotation(c.key.ax, c.key.ay, c.key.az);
        const glm::dvec3 eye =
            glm::dvec3(c.follow * glm::dvec4(c.key.x, c.key.y, c.key.z, 1)) + glm::dvec3(0, c.eyeHeight, 0);
        const glm::dvec3 look = glm::dmat3(c.follow) * (rotation * glm::dvec3(0, 0, -1));
        const glm::dvec3 hostEye = Mirror(eye), hostLook = Mirror(look);
        const double got[2][3] = {
            {camera[0].x, camera[0].y, camera[0].z},
            {camera[1].x - camera[0].x, camera[1].y - camera[0].y, camera[1].z - camera[0].z}};
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(got[0][axis], hostEye[axis], kScaledPoseTolerance) << c.label << ", eye " << axis;
            EXPECT_NEAR(got[1][axis], hostLook[axis], kScaledPoseTolerance) << c.label << ", look " << axis;
        }
        EXPECT_EQ(camera[2].y, 1.0f) << c.label;
    }
}

TEST(Frames, WorldMatricesMirrorBetweenGltfAndTheHost) {
    const glm::dmat4 matrices[] = {Placed({1, 2, 3}, 0, {1, 1, 1}),
                                   Placed({0, 0, 0}, kExactPi / 2, {1, 1, 1}), kTurnedAndScaled};
    for (const glm::dmat4& matrix : matrices) {
        const records::Matrix16 host = gltf::HostWorldOf(matrix);
        const records::Matrix16 expected = HostRows(matrix);
        for (size_t index = 0; index < 16; ++index) {
            EXPECT_NEAR(host[index], expected[index], kPoseTolerance) << index;
        }
        const glm::dmat4 back = gltf::GltfWorldOf(host);
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                EXPECT_NEAR(back[column][row], matrix[column][row], kPoseTolerance);
            }
        }
    }
    // A glTF translation (1, 2, 3) is the host's row 3 with x mirrored.
    const records::Matrix16 moved = gltf::HostWorldOf(Placed({1, 2, 3}, 0, {1, 1, 1}));
    EXPECT_EQ(moved[12], -1.0f);
    EXPECT_EQ(moved[13], 2.0f);
    EXPECT_EQ(moved[14], 3.0f);
}

// A key found from an eye: the eye height comes off along the world's y before the frame's
// inverse, and the look and up turn with the frame but do not move with it.
TEST(Frames, AKeyFromAnEyeTakesTheEyeHeightOffInTheWorldThenEntersTheFrame) {
    struct Case {
        const char* label;
        glm::dmat4 frame;
        glm::dvec3 eye;
        glm::dvec3 position;
        glm::dvec3 look;
    };
    const Case cases[] = {
        {"the world itself", glm::dmat4(1.0), {1, 3.5, 2}, {1, 2, 2}, {0, 0, -1}},
        {"a frame moved along x", Placed({10, 0, 0}, 0, {1, 1, 1}), {10, 1.5, 3}, {0, 0, 3}, {0, 0, -1}},
        // Turned a quarter about y, the frame's x is the world's -z: the eye height is the world's
        // y still, and the world's look -z is the frame's x.
        {"a frame turned a quarter",
         Placed({0, 0, 0}, kExactPi / 2, {1, 1, 1}),
         {0, 2, -4},
         {4, 0.5, 0},
         {1, 0, 0}},
        // Scaled twice, the frame halves what the world holds, the eye height too.
        {"a frame scaled", Placed({0, 0, 0}, 0, {2, 2, 2}), {2, 3.5, 0}, {1, 1, 0}, {0, 0, -0.5}},
    };
    for (const Case& c : cases) {
        const gltf::KeyView view = gltf::KeyViewOfEye(c.frame, c.eye, {0, 0, -1}, {0, 1, 0}, 1.5);
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(view.position[axis], c.position[axis], kDoubleRoundingTolerance)
                << c.label << ", " << axis;
            EXPECT_NEAR(view.look[axis], c.look[axis], kDoubleRoundingTolerance)
                << c.label << ", look " << axis;
        }
    }
}

// The mirror is its own inverse and keeps the sign of a zero, which a product with it would not.
TEST(Frames, PointsMirrorInXAndBack) {
    const glm::dvec3 points[] = {{1, 2, 3}, {-0.0, 0.0, -5}, {0.0, -1, 0}};
    for (const glm::dvec3& point : points) {
        const glm::dvec3 mirrored = gltf::MirroredPoint(point);
        EXPECT_EQ(mirrored.x, -point.x);
        EXPECT_EQ(std::signbit(mirrored.x), !std::signbit(point.x));
        EXPECT_EQ(mirrored.y, point.y);
        EXPECT_EQ(mirrored.z, point.z);
        const glm::dvec3 back = gltf::MirroredPoint(mirrored);
        EXPECT_EQ(std::signbit(back.x), std::signbit(point.x));
        EXPECT_EQ(back, point);
    }
}

TEST(Frames, KeysComeBackFromTheirOwnPose) {
    for (size_t index = 0; index < 90; index += 7) {
        const CameraKey key = Swoop(index);
        const gltf::CameraPose pose = gltf::PoseOfKey(key);
        const glm::dmat3 reference = CameraRotation(key.ax, key.ay, key.az);
        const glm::dmat3 rotation = glm::mat3_cast(pose.rotation);
        for (int column = 0; column < 3; ++column) {
            for (int row = 0; row < 3; ++row) {
                EXPECT_NEAR(rotation[column][row], reference[column][row], kPoseTolerance) << index;
            }
        }
        const CameraKey back = gltf::KeyOfView(pose.position, rotation * glm::dvec3(0, 0, -1),
                                               rotation * glm::dvec3(0, 1, 0), nullptr);
        ExpectSameKeys({back}, {key}, "key " + std::to_string(index));
    }
}

TEST(EyeHeight, FollowsTheActTypeAsTheHostDoes) {
    const std::pair<const char*, double> cases[] = {{"sit", 1.2}, {"SiT", 1.2}, {"gov", 1.0},
                                                    {"GOV", 1.0}, {"", 1.5},    {"sitting", 1.5},
                                                    {"go", 1.5},  {"walk", 1.5}};
    for (const auto& c : cases) {
        EXPECT_NEAR(tools::EyeHeightOfAct(c.first), c.second, kPoseTolerance) << c.first;
    }
}

}  // namespace
