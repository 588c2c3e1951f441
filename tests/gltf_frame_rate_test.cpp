// The source's frame numbers told from a glTF animation's key times.
#include "tools/gltf/gltf_frame_rate.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// Frames first..last at `fps`, as an exporter writes them: seconds, stored as floats.
std::vector<double> FrameTimes(double first, double last, double fps, double every = 1) {
    std::vector<double> times;
    for (double frame = first; frame <= last; frame += every) {
        // The cast rounds the time to a float before it widens again, so frame 1 at 24 fps is not
        // exactly 1/24 s. The rate therefore has to be recovered from times that are slightly off,
        // while the expected fps and first frame below are compared as exact numbers.
        times.push_back(static_cast<float>(frame / fps));
    }
    return times;
}

TEST(SourceFrames, TellTheRateAtWhichEveryKeyIsAWholeFrame) {
    struct Case {
        const char* what;
        std::vector<double> times;
        std::optional<gltf::SourceFrames> expected;
    };
    // Spacing alone does not settle the rate. Frames 1, 31 and 61 at 30 fps lie 1 s apart, and
    // only the first time, 1/30 s, rules out 1 fps. Frames 2, 4 to 48 at 24 fps are whole frames
    // at 12 fps too, yet 24 is expected.
    const Case cases[] = {
        {"Blender's 24 fps from frame 1", FrameTimes(1, 120, 24), gltf::SourceFrames{24, 1}},
        {"a shot that starts at frame 49", FrameTimes(49, 100, 24), gltf::SourceFrames{24, 49}},
        {"30 fps", FrameTimes(1, 61, 30), gltf::SourceFrames{30, 1}},
        {"three keyframes at 30 fps", FrameTimes(1, 61, 30, 30), gltf::SourceFrames{30, 1}},
        {"25 fps from frame 0", FrameTimes(0, 50, 25), gltf::SourceFrames{25, 0}},
        {"60 fps", FrameTimes(1, 90, 60), gltf::SourceFrames{60, 1}},
        {"every second frame at 24 fps reads at 24", FrameTimes(2, 48, 24, 2), gltf::SourceFrames{24, 2}},
        {"NTSC film", FrameTimes(1, 100, 24000.0 / 1001), gltf::SourceFrames{24000.0 / 1001, 1}},
        {"times of no common rate", {0.0, 0.1234, 0.5}, std::nullopt},
        {"no times", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<gltf::SourceFrames> found = gltf::SourceFramesOfTimes(c.times);
        // Ends the test on a mismatch: past this line both are set or both empty, so c.expected
        // can be read whenever found holds a value.
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << c.what;
        if (found) {
            EXPECT_DOUBLE_EQ(found->fps, c.expected->fps) << c.what;
            EXPECT_DOUBLE_EQ(found->firstFrame, c.expected->firstFrame) << c.what;
        }
    }
}

}  // namespace
