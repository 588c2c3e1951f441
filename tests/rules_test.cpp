// The rig's rules on their own, without a host: each table pins one rule with cases that can
// only come out one way.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "rules/clock.h"
#include "rules/frames.h"
#include "rules/locator.h"
#include "rules/motion.h"
#include "rules/track_limits.h"
#include "rules/track_name.h"
#include "rules/track_path_text.h"
#include "tests/tolerances.h"

namespace {

TEST(TrackNames, TheHostLoadsNamesInsideItsFolderThatFitItsPath) {
    struct Case {
        std::string name;
        bool accepted;
    };
    const Case cases[] = {
        {"orbit", true},
        {"", true},
        {"shots/orbit", true},
        // Both separate for the host: a subfolder, not a refusal.
        {"shots\\orbit", true},
        {"..x", true},
        {"x..", true},
        {"a/../b", false},
        {"a\\..\\b", false},
        {"..", false},
        {"../orbit", false},
        {"..\\orbit", false},
        {"shots/..", false},
        {"/orbit", false},
        {"\\orbit", false},
        {"c:orbit", false},
        {"Z:\\orbit", false},
        // A colon further in is part of a name, and a digit is no drive.
        {"ab:c", true},
        {"1:orbit", true},
        {std::string(232, 'n'), true},
        {std::string(233, 'n'), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsTrackNameAccepted(c.name.c_str()), c.accepted) << "\"" << c.name << "\"";
    }
    EXPECT_FALSE(IsTrackNameAccepted(nullptr));
}

TEST(TrackNames, ThePathIsTheFolderTheNameAndTheExtension) {
    struct Case {
        std::string name;
        std::string hostPath;
        std::string filePath;
    };
    const Case cases[] = {
        {"orbit", "resource\\animation\\orbit.cam", "resource/animation/orbit.cam"},
        {"a\\b", "resource\\animation\\a\\b.cam", "resource/animation/a/b.cam"},
        {"", "resource\\animation\\.cam", "resource/animation/.cam"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrackHostPath(c.name), c.hostPath);
        EXPECT_EQ(TrackFilePath(c.name), c.filePath);
    }
    // The longest name fills the module's buffer to its last byte, the terminator.
    const std::string longest(kLongestTrackName, 'n');
    std::vector<char> path(kTrackPathCapacity + 1, '#');
    WriteTrackPath(longest.data(), longest.size(), path.data());
    EXPECT_EQ(path[kTrackPathCapacity - 1], '\0');
    EXPECT_EQ(path[kTrackPathCapacity], '#');
    EXPECT_EQ(std::string(path.data()), "resource\\animation\\" + longest + ".cam");
}

uint32_t Bits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

TEST(PlayableKeys, AnyNanOrInfinityMakesTheKeysUnplayable) {
    struct Case {
        const char* what;
        uint32_t bits;
        bool nonFinite;
    };
    const Case cases[] = {
        {"zero", 0x00000000u, false},
        {"minus zero", 0x80000000u, false},
        {"the largest float", Bits(std::numeric_limits<float>::max()), false},
        {"the lowest float", Bits(std::numeric_limits<float>::lowest()), false},
        {"a subnormal", 0x00000001u, false},
        {"infinity", 0x7F800000u, true},
        {"minus infinity", 0xFF800000u, true},
        {"a quiet NaN", 0x7FC00000u, true},
        {"a signalling NaN", 0x7F800001u, true},
        {"a NaN with its sign", 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        // In the last float of two keys, and one byte off alignment, as a file's bytes may be.
        unsigned char bytes[1 + 2 * kCameraKeySize] = {};
        const size_t floats = 2 * kCameraKeySize / sizeof(float);
        std::memcpy(bytes + 1 + (floats - 1) * sizeof(float), &c.bits, sizeof(c.bits));
        EXPECT_EQ(HoldsNonFinite(bytes + 1, floats), c.nonFinite) << c.what;
        // A float past the count is not looked at.
        EXPECT_FALSE(HoldsNonFinite(bytes + 1, floats - 1)) << c.what;
    }
}

TEST(Clock, KeysComeFifteenASecondAndAPassHasOneSpanLessThanKeys) {
    EXPECT_EQ(KeySeconds(15), 1.0);
    EXPECT_EQ(KeySeconds(3), 0.2);
    EXPECT_EQ(KeyMilliseconds(3), 200.0);
    EXPECT_EQ(KeyMilliseconds(1), 1000.0 / 15.0);
    EXPECT_EQ(KeySpans(2.0), 30.0);
    struct Case {
        uint64_t keys;
        double seconds;
    };
    const Case passes[] = {{0, 0.0}, {1, 0.0}, {2, 1.0 / 15.0}, {16, 1.0}, {151, 10.0}};
    for (const Case& c : passes) {
        EXPECT_EQ(PassSeconds(c.keys), c.seconds) << c.keys << " keys";
    }
}

TEST(Clock, TheClockStaysWithinOnePass) {
    struct Case {
        const char* what;
        float clock;
        uint32_t elapsedMs;
        int32_t keys;
        float expected;
        float tolerance;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"inside the pass", 0.25f, 100, 16, 0.35f, kRoundingTolerance},
        {"over the end of a one-second pass", 0.99f, 20, 16, 0.01f, kRoundingTolerance},
        {"exactly at the end", 0.5f, 500, 16, 0.0f, kExact},
        {"many passes at once", 0.0f, 3250, 16, 0.25f, kRoundingTolerance},
        {"a clock below zero", -0.25f, 0, 16, 0.75f, kRoundingTolerance},
        {"a one-key track never wraps", 5.0f, 1000, 1, 6.0f, kExact},
        {"a clock that is not a time", nan, 33, 16, 0.0f, kExact},
        {"an infinite clock", std::numeric_limits<float>::infinity(), 33, 16, 0.0f, kExact},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(AdvanceClock(c.clock, c.elapsedMs, c.keys), c.expected, c.tolerance) << c.what;
    }
}

TEST(Clock, TheSegmentIsTheKeyBeforeTheClockAndTheShareTowardsTheNext) {
    struct Case {
        float clock;
        int32_t keys;
        int32_t index;
        float fraction;
    };
    const Case cases[] = {
        {0.0f, 16, 0, 0.0f},
        {0.1f, 16, 1, 0.5f},
        {0.95f, 16, 14, 0.25f},
        // A one-key track holds its key whatever the clock.
        {0.5f, 1, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const KeySegment segment = KeySegmentAt(c.clock, c.keys);
        EXPECT_EQ(segment.index, c.index) << c.clock;
        EXPECT_NEAR(segment.fraction, c.fraction, kPoseTolerance) << c.clock;
    }
}

TEST(Motion, AFrameShowsTheLastKeyAtOrBeforeItsTime) {
    struct Case {
        double rate;
        uint64_t timeMs;
        uint64_t keyCount;
        uint64_t key;
    };
    const Case cases[] = {
        // 15 a second: key 1 at 66.667 ms, key 3 at 200 ms exactly.
        {15, 0, 100, 0},
        {15, 66, 100, 0},
        {15, 67, 100, 1},
        {15, 133, 100, 1},
        {15, 134, 100, 2},
        {15, 200, 100, 3},
        {15, 199, 100, 2},
        // A key stands at its time rounded to the microsecond, where the plain quotient of the
        // frame's time and the rate falls short of it: key 33 of 1000/3 at 99 ms, key 1009 of 29.97
        // at 33666.99967 ms.
        {1000.0 / 3, 99, 100, 33},
        {1000.0 / 3, 98, 100, 32},
        {29.97, 33667, 2000, 1009},
        {29.97, 33666, 2000, 1008},
        // A key a frame of 33 ms.
        {1000.0 / 33, 33, 10, 1},
        {1000.0 / 33, 32, 10, 0},
        {1000.0 / 33, 33 * 3, 10, 3},
        {1000.0 / 33, uint64_t{33} * 99999999, 100000000, 99999999},
        {1000.0 / 33, uint64_t{33} * 99999999 - 1, 100000000, 99999998},
        {30, 33, 10, 0},
        {30, 34, 10, 1},
        // Past the last key the model holds it, however far.
        {15, 1000, 3, 2},
        {15, UINT64_MAX, 3, 2},
        {1000000, UINT64_MAX / 1000 + 5, 10, 9},
        {0.001, 999999, 5, 0},
        {0.001, 1000000, 5, 1},
        {1000000, 1, 5000, 1000},
        // One key is a still.
        {15, 5000, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MotionKeyAt(c.timeMs, c.rate, c.keyCount), c.key)
            << "rate " << c.rate << ", " << c.timeMs << " ms, " << c.keyCount << " keys";
    }
}

TEST(Motion, KeysStandAtTheirTimeToTheMicrosecondAndRatesAreBounded) {
    EXPECT_EQ(MotionKeyMicroseconds(0, 15), 0u);
    EXPECT_EQ(MotionKeyMicroseconds(1, 15), 66667u);
    EXPECT_EQ(MotionKeyMicroseconds(2, 15), 133333u);
    EXPECT_EQ(MotionKeyMicroseconds(7, 1000.0 / 33), 231000u);
    const struct {
        double rate;
        bool accepted;
    } rates[] = {{15, true},
                 {kLeastMotionRate, true},
                 {kMostMotionRate, true},
                 {0, false},
                 {-15, false},
                 {0.0009, false},
                 {1000001, false},
                 {std::numeric_limits<double>::quiet_NaN(), false},
                 {std::numeric_limits<double>::infinity(), false}};
    for (const auto& c : rates) {
        EXPECT_EQ(IsMotionRate(c.rate), c.accepted) << c.rate;
    }
}

TEST(FrameMirror, PointsCrossByTheSignOfXAndComeBack) {
    const Vec3 points[] = {{1, 2, 3}, {-0.0f, 0.0f, -5}, {0.0f, -1, 0}};
    for (const Vec3& point : points) {
        const Vec3 mirrored = MirroredPoint(point);
        EXPECT_EQ(std::signbit(mirrored.x), !std::signbit(point.x)) << point.x;
        EXPECT_EQ(mirrored.x, -point.x);
        EXPECT_EQ(mirrored.y, point.y);
        EXPECT_EQ(mirrored.z, point.z);
        const Vec3 back = MirroredPoint(mirrored);
        EXPECT_EQ(std::signbit(back.x), std::signbit(point.x));
    }
    // A matrix followed by the mirror turns its column 0 and nothing else.
    Matrix4 counting;
    for (int index = 0; index < 16; ++index) {
        counting.m[index] = static_cast<float>(index + 1);
    }
    const Matrix4 mirrored = TimesMirror(counting);
    for (int index = 0; index < 16; ++index) {
        EXPECT_EQ(mirrored.m[index], index % 4 == 0 ? -counting.m[index] : counting.m[index]) << index;
    }
}

// Translations only, each on a different axis, so that every factor shows in one coordinate:
// L moves by (1, 2, 3), B by (10, 0, 0), M by (0, 0, 100), and the mirror turns x.
TEST(LocatorPlacement, ALocatorStandsAtLocalTimesBoneTimesMirrorTimesWorld) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The fourth column of L is no part of it: NaN there must not show.
    const float local[16] = {1, 0, 0, nan, 0, 1, 0, nan, 0, 0, 1, nan, 1, 2, 3, nan};
    const float bone[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 100, 1};
    const Matrix4 placed = PlaceLocator(local, bone, world);
    EXPECT_EQ(placed.at(3, 0), -11.0f);
    EXPECT_EQ(placed.at(3, 1), 2.0f);
    EXPECT_EQ(placed.at(3, 2), 103.0f);
    EXPECT_EQ(placed.at(3, 3), 1.0f);
    // The mirror also turns the x axis itself.
    EXPECT_EQ(placed.at(0, 0), -1.0f);
    EXPECT_EQ(placed.at(1, 1), 1.0f);

    const Matrix4 boneAt = PlaceBone(bone, world);
    EXPECT_EQ(boneAt.at(3, 0), -10.0f);
    EXPECT_EQ(boneAt.at(3, 2), 100.0f);
}

TEST(LocatorPlacement, TheOrderOfTheFactorsShows) {
    // A quarter turn of the bone about y after L's offset along x: L x B puts the locator on -z;
    // B x L would leave it on x.
    const float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1};
    const float quarterTurn[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const Matrix4 placed = PlaceLocator(local, quarterTurn, identity);
    EXPECT_EQ(placed.at(3, 0), 0.0f);
    EXPECT_EQ(placed.at(3, 2), -2.0f);
}

}  // namespace
