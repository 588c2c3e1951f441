// Playback as the host sees it: a track in the host's files, the rig bound by message 0 and
// loaded by message 1, frames through Execute, and the cameras the render service receives.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/host_names.h"
#include "rules/shotrig_api.h"
#include "tests/loaded_module.h"
#include "tests/reference_camera.h"
#include "tests/tolerances.h"

using ::testing::_;

namespace {

class PlaybackTest : public LoadedModuleTest {
protected:
    PlaybackTest() {
        model = MakeModel(modelId);
        rig = MakeRig();
        Bind(rig, modelId, characterId);
    }

    Entity* rig = nullptr;
};

void ExpectVector(const Vector3& actual, double x, double y, double z, double tolerance,
                  const std::string& label = "") {
    EXPECT_NEAR(actual.x, x, tolerance) << label;
    EXPECT_NEAR(actual.y, y, tolerance) << label;
    EXPECT_NEAR(actual.z, z, tolerance) << label;
}

void ExpectCamera(const devhost::CameraCall& actual, const reference::Camera& expected, double tolerance,
                  const std::string& label = "") {
    ExpectVector(actual.eye, expected.eye.x, expected.eye.y, expected.eye.z, tolerance, label + " eye");
    ExpectVector(actual.target, expected.target.x, expected.target.y, expected.target.z, tolerance,
                 label + " target");
}

TEST_F(PlaybackTest, IdleWithoutATrackOrWithoutAWholeKey) {
    EXPECT_CALL(core, GetEntityObject(_)).Times(0);
    EXPECT_CALL(core, GetEntityAttribute(_, _)).Times(0);
    rig->Execute(100);
    for (const size_t bytes : {0u, 23u}) {
        memoryFiles.Put("resource\\animation\\short.cam", std::string(bytes, '\0'));
        Load(rig, "short");
        rig->Execute(100);
    }
    EXPECT_TRUE(render.calls.empty());
}

// The clock runs while the model is missing: once it is there, the pose is the clock's.
TEST_F(PlaybackTest, ModelNotLiveAdvancesTheClockOnly) {
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    const EntityId absent = MakeId(99);
    Bind(rig, absent, characterId);
    EXPECT_CALL(core, GetEntityObject(_)).Times(1);
    EXPECT_CALL(core, GetEntityAttribute(_, _)).Times(0);
    rig->Execute(30);
    ::testing::Mock::VerifyAndClearExpectations(&core);
    EXPECT_TRUE(render.calls.empty());

    MakeModel(absent);
    rig->Execute(0);
    // 30 ms are 0.45 of the first segment.
    EXPECT_NEAR(LastCamera().eye.x, -6.75, kClockTolerance);
}

TEST_F(PlaybackTest, TwoKeyPoseAndEyeHeights) {
    struct Case {
        const char* label;
        bool hasAttribute;
        const char* value;
        float eyeY;
    } cases[] = {
        {"no attribute", false, nullptr, 3.5f},
        {"no value", true, nullptr, 3.5f},
        {"sit", true, "sit", 3.2f},
        {"SiT", true, "SiT", 3.2f},
        {"GOV", true, "GOV", 3.0f},
        {"gov", true, "gov", 3.0f},
        {"sitting", true, "sitting", 3.5f},
        {"govern", true, "govern", 3.5f},
        {"empty", true, "", 3.5f},
        {"stand", true, "stand", 3.5f},
    };
    Play(rig, {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    for (const auto& c : cases) {
        SetAction(c.value, c.hasAttribute);
        rig->Execute(0);
        const auto& camera = LastCamera();
        ExpectVector(camera.eye, -1, c.eyeY, 3, kPoseTolerance, c.label);
        ExpectVector(camera.target, -1, c.eyeY, 2, kPoseTolerance, c.label);
        ExpectVector(camera.up, 0, 1, 0, kExact, c.label);
    }
    EXPECT_EQ(render.calls.size(), std::size(cases));
}

TEST_F(PlaybackTest, RotatedWorldCarriesThePose) {
    Play(rig, {{1, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}});
    const float world[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 20, 30, 1};
    std::copy(std::begin(world), std::end(world), model->worldMatrix);
    SetAction("gov");
    rig->Execute(0);
    ExpectVector(LastCamera().eye, 10, 21, 31, kPoseTolerance);
    ExpectVector(LastCamera().target, 9, 21, 31, kPoseTolerance);
    // The model's own matrix is never written.
    EXPECT_EQ(model->worldMatrix[13], 20.0f);
}

TEST_F(PlaybackTest, PicksTheSegmentModuloKeyCountLessOne) {
    Play(rig, {{0, 0, 0, 0, 0, 0}, {4, 8, 12, 0, 0, 0}, {100, 100, 100, 0, 0, 0}, {200, 200, 200, 0, 0, 0}});
    rig->Execute(250);
    // Three quarters from key 0 to key 1, lifted by the standing eye height.
    ExpectVector(LastCamera().eye, -3, 7.5, 9, kScaledPoseTolerance);
}

TEST_F(PlaybackTest, ExactKeyTimesGiveThatKeysPose) {
    Play(
        rig,
        {{0, 0, 0, 0, 0, 0}, {1, 1, 1, 0, 0, 0}, {2, 2, 2, 0, 0, 0}, {3, 3, 3, 0, 0, 0}, {4, 4, 4, 0, 0, 0}});
    // 200 ms are 3 keys exactly in single precision.
    rig->Execute(200);
    ExpectVector(LastCamera().eye, -3, 4.5, 3, kExact);
}

TEST_F(PlaybackTest, LoopsBackToTheFirstKey) {
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    std::vector<float> xs;
    for (int frame = 0; frame < 8; ++frame) {
        rig->Execute(20);
        xs.push_back(-LastCamera().eye.x);
    }
    // 1/15 s a segment: 20, 40, 60 ms climb; 80 ms is back near the start.
    EXPECT_NEAR(xs[0], 4.5f, kClockTolerance);
    EXPECT_NEAR(xs[1], 9.0f, kClockTolerance);
    EXPECT_NEAR(xs[2], 13.5f, kClockTolerance);
    EXPECT_NEAR(xs[3], 3.0f, kClockTolerance);
    // 160 ms are 26.7 ms into the third pass.
    EXPECT_NEAR(xs[7], 6.0f, kClockTolerance);
}

TEST_F(PlaybackTest, ElapsedTimeIsUnsigned) {
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    rig->Execute(0xFFFFFFFFu);
    // 4294967295 ms as a float of seconds, about 49.7 days, not -1 ms: where that falls in a
    // pass of 1/15 s, at 15 keys a second and 15 units a key.
    const double seconds = static_cast<double>(static_cast<float>(4294967295.0 * 0.001));
    const double expected = std::fmod(seconds, 1.0 / 15.0) * 15.0 * 15.0;
    EXPECT_NEAR(-LastCamera().eye.x, expected, kClockTolerance);
}

TEST_F(PlaybackTest, OneKeyTrackHoldsThatKey) {
    const CameraKey key{5, 6, 7, 0.5f, 0.25f, 0.125f};
    Play(rig, {key});
    const reference::Camera expected =
        reference::CameraInWorld(reference::HostPose(key, key, 0), model->worldMatrix, 1.5f);
    for (uint32_t elapsed : {0u, 16u, 1000u, 0xFFFFFFFFu}) {
        rig->Execute(elapsed);
        ExpectCamera(LastCamera(), expected, kPoseTolerance, std::to_string(elapsed));
    }
    EXPECT_EQ(render.calls.size(), 4u);
}

TEST_F(PlaybackTest, ClockKeepsItsPrecisionAfterThirtyDays) {
    std::vector<CameraKey> keys;
    for (int key = 0; key < 1001; ++key) {
        keys.push_back({static_cast<float>(key), 0, 0, 0, 0, 0});
    }
    Play(rig, keys);
    rig->Execute(2592000000u);
    float previous = -LastCamera().eye.x;
    int steps = 0;
    for (int frame = 0; frame < 600; ++frame) {
        rig->Execute(16);
        const float x = -LastCamera().eye.x;
        if (x > previous) {
            // 16 ms of track at 15 keys a second, one key a unit.
            EXPECT_NEAR(x - previous, 0.24f, kClockTolerance) << frame;
            ++steps;
        }
        previous = x;
    }
    EXPECT_GE(steps, 598);
}

// The pass of a 4-key track lasts 0.2 s; at its end the pose starts again from key 0, whatever
// the frames that led there.
TEST_F(PlaybackTest, TheEndOfAPassStartsTheNextAtTheFirstKey) {
    const std::vector<CameraKey> keys = {
        {5, 1, 1, 0.5f, 0.5f, 0.5f}, {6, 2, 2, 0, 0, 0}, {7, 3, 3, 0, 0, 0}, {-5, 4, 4, 1, 1, 1}};
    const reference::Camera first =
        reference::CameraInWorld(reference::HostPose(keys[0], keys[1], 0), model->worldMatrix, 1.5f);
    const std::vector<std::vector<uint32_t>> frames = {
        {1000},  // the remainder of 1 s by 0.2 s rounds to the whole pass
        {200},   // one whole pass
        {400},  {190, 10}, {100, 100}, {3000},
    };
    for (const auto& run : frames) {
        Play(rig, keys);
        std::string label;
        for (const uint32_t elapsed : run) {
            rig->Execute(elapsed);
            label += std::to_string(elapsed) + " ms ";
        }
        ExpectCamera(LastCamera(), first, kClockTolerance, label);
    }
}

// Execute may run before Init has obtained the render service: there is nowhere to draw.
TEST_F(PlaybackTest, BeforeInitNoCameraIsSet) {
    Entity* early = MakeRig(false);
    Bind(early, modelId, characterId);
    Play(early, {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    early->Execute(16);
    EXPECT_TRUE(render.calls.empty());
}

// Eye and target as the independent reference works them out, for poses between keys with
// angles on both sides of zero and blends across a whole turn, in a rotated, scaled and moved
// model.
TEST_F(PlaybackTest, CameraMatchesTheReference) {
    const std::vector<CameraKey> keys = {{0, 1, 4, 0.1f, 0.2f, 0.3f},
                                         {2, 0.5f, 3, -0.4f, 6.0f, 0.1f},
                                         {3, 1, 1, 0.3f, -2.5f, -1.0f},
                                         {1, 0, -2, 1.2f, 5.0f, 0},
                                         {0, 2, 1, -5.0f, -5.0f, 1}};
    // A quarter turn about y, scaled by 2, moved to (10, 20, 30).
    const float world[16] = {0, 0, -2, 0, 0, 2, 0, 0, 2, 0, 0, 0, 10, 20, 30, 1};
    std::copy(std::begin(world), std::end(world), model->worldMatrix);
    SetAction("sit");
    for (const uint32_t ms : {0u, 30u, 70u, 100u, 125u, 180u, 230u, 250u}) {
        Play(rig, keys);
        rig->Execute(ms);
        const double s = ms / 1000.0 * 15.0;
        const size_t k = static_cast<size_t>(std::floor(s));
        const reference::Pose pose = reference::HostPose(keys[k], keys[k + 1], s - std::floor(s));
        ExpectCamera(LastCamera(), reference::CameraInWorld(pose, world, 1.2), kScaledPoseTolerance,
                     std::to_string(ms) + " ms");
    }
}

// The look direction blends along the shorter arc, also where the keys lie more than a turn
// apart as numbers or on both sides of zero.
TEST_F(PlaybackTest, AnglesBlendAlongTheShorterArc) {
    struct Case {
        float from, to;
    } cases[] = {{0.0f, 3.2f}, {-1.0f, 1.0f}, {6.0f, 0.2f},  {5.0f, -5.0f}, {-5.0f, 5.0f},
                 {0.5f, 1.5f}, {-3.0f, 3.0f}, {2.0f, -2.0f}, {-7.0f, 0.0f}, {-0.1f, -6.0f}};
    for (const auto& c : cases) {
        for (const bool pitch : {false, true}) {
            const CameraKey from{0, 0, 0, pitch ? c.from : 0.3f, pitch ? 0.2f : c.from, 0};
            const CameraKey to{0, 0, 0, pitch ? c.to : 0.3f, pitch ? 0.2f : c.to, 0};
            Play(rig, {from, to});
            // 20 ms are 0.3 of the segment.
            rig->Execute(20);
            const reference::Pose pose = reference::HostPose(from, to, 0.3);
            ExpectCamera(LastCamera(), reference::CameraInWorld(pose, model->worldMatrix, 1.5f),
                         kPoseTolerance,
                         std::string(pitch ? "pitch " : "yaw ") + std::to_string(c.from) + " to " +
                             std::to_string(c.to));
        }
    }
}

TEST_F(PlaybackTest, BindAndTrackMessagesRestartTheClock) {
    Play(rig, {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    rig->Execute(30);
    ASSERT_LT(LastCamera().eye.x, -1.0f);
    Bind(rig, modelId, characterId);
    rig->Execute(0);
    EXPECT_EQ(LastCamera().eye.x, 0.0f);

    rig->Execute(30);
    ASSERT_LT(LastCamera().eye.x, -1.0f);
    Load(rig, "test");
    rig->Execute(0);
    EXPECT_EQ(LastCamera().eye.x, 0.0f);
}

}  // namespace
