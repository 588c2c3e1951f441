// How a track's keys meet glTF's frame and the host's: keys played by the real module against a
// glTF camera built independently, world matrices mirrored, and the eye height of an act type.
#include "tools/gltf_frames.h"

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
        ASSERT_EQ(result.status, 0) << result.message;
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
