#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "tools/track_file.h"

namespace {

using tools::Key;

uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST(TrackCsv, RoundTripIsByteExact) {
    const float awkward[] = {0.1f,
                             -0.0f,
                             1e-45f,
                             3.4028235e38f,
                             -1.17549435e-38f,
                             6.2831855f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             FromBits(0x7FC00001u),
                             FromBits(0xFFA00000u),
                             123456789.0f,
                             1.0f / 3.0f};
    std::vector<Key> keys;
    for (size_t start = 0; start + 6 <= sizeof(awkward) / sizeof(float); start += 6) {
        Key key;
        std::copy(awkward + start, awkward + start + 6, key.values);
        keys.push_back(key);
    }
    const std::string bytes = tools::EncodeTrack(keys);
    const std::string csv = tools::TrackToCsv(tools::DecodeTrack(bytes).keys);
    std::vector<Key> back;
    std::string error;
    ASSERT_TRUE(tools::TrackFromCsv(csv, &back, &error)) << error;
    EXPECT_EQ(tools::EncodeTrack(back), bytes);
}

TEST(TrackFile, IsLittleEndianWithoutAHeader) {
    Key key{{1.0f, 0, 0, 0, 0, 0}};
    const std::string bytes = tools::EncodeTrack({key});
    ASSERT_EQ(bytes.size(), 24u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x00\x80\x3F", 4));
    const tools::TrackData track = tools::DecodeTrack(bytes + "xy");
    EXPECT_EQ(track.keys.size(), 1u);
    EXPECT_EQ(track.trailingBytes, 2u);
    EXPECT_EQ(Bits(track.keys[0].values[0]), Bits(1.0f));
}

TEST(TrackCsv, ErrorsNameTheLineAndColumn) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"", "line 1: expected the header"},
        {"x,y,z\n", "line 1: expected the header"},
        {"x,y,z,ax,ay,az\n1,2,3,4,5\n", "line 2: expected 6 columns, found 5"},
        {"x,y,z,ax,ay,az\n1,2,3,4,5,6\n1,2,3,4,oops,6\n", "line 3, column 5 (ay): \"oops\""},
        {"x,y,z,ax,ay,az\n1e39,2,3,4,5,6\n", "line 2, column 1 (x)"},
        {"x,y,z,ax,ay,az\n1,2,3,4,5,\n", "line 2, column 6 (az)"},
        {"x,y,z,ax,ay,az\n1,2,3,4,5,6x\n", "column 6"},
        {"x,y,z,ax,ay,az\nnan:0x3f800000,2,3,4,5,6\n", "column 1"},
    };
    for (const auto& c : cases) {
        std::vector<Key> keys;
        std::string error;
        EXPECT_FALSE(tools::TrackFromCsv(c.text, &keys, &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(TrackCsv, AcceptsWindowsLineEndsAndBlankLines) {
    std::vector<Key> keys;
    std::string error;
    ASSERT_TRUE(tools::TrackFromCsv("x,y,z,ax,ay,az\r\n1, 2 ,3,4,5,6\r\n\r\n", &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].values[1], 2.0f);
}

bool HasProblem(const tools::TrackReport& report, const std::string& text) {
    for (const std::string& problem : report.problems) {
        if (problem.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(TrackInfo, FlagsWhatWouldNotPlayAsMeant) {
    tools::TrackData good;
    good.keys = tools::MakeOrbit({});
    EXPECT_TRUE(tools::InspectTrack(good).playsAsMeant());

    tools::TrackData single;
    single.keys = {Key{{0, 0, 0, 0, 0, 0}}};
    EXPECT_TRUE(HasProblem(tools::InspectTrack(single), "fewer than two keys"));

    tools::TrackData trailing = good;
    trailing.trailingBytes = 5;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(trailing), "trailing bytes: 5"));

    tools::TrackData broken = good;
    broken.keys[4].values[2] = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(HasProblem(tools::InspectTrack(broken), "non-finite values: 1, the first in key 4"));

    tools::TrackData jumpy = good;
    jumpy.keys[10].values[0] += 50.0f;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(jumpy), "jump between keys 9 and 10"));

    tools::TrackData spun = good;
    spun.keys[3].values[4] = 7.0f;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(spun), "angle y leaves"));
}

TEST(TrackInfo, ReportsTheNumbers) {
    tools::TrackData track;
    track.keys = tools::MakeLine({});
    const tools::TrackReport report = tools::InspectTrack(track);
    EXPECT_EQ(report.lines[0], "keys: 31");
    EXPECT_EQ(report.lines[1], "one pass: 2 s at 15 keys a second");
    EXPECT_EQ(report.lines[2], "position x: -5 to 5");
}

TEST(TrackMake, OrbitLooksAtTheModelAndClosesTheLoop) {
    tools::OrbitParameters parameters;
    parameters.radius = 4;
    parameters.keys = 61;
    const std::vector<Key> keys = tools::MakeOrbit(parameters);
    ASSERT_EQ(keys.size(), 61u);
    for (const Key& key : keys) {
        EXPECT_NEAR(std::hypot(key.values[0], key.values[2]), 4.0, 1e-5);
        // The camera looks along (sin ay, 0, -cos ay) from (-x, y, z): towards the model's axis.
        const double toAxis =
            -(-key.values[0]) * std::sin(key.values[4]) + key.values[2] * std::cos(key.values[4]);
        EXPECT_NEAR(toAxis, 4.0, 1e-4);
        EXPECT_GE(key.values[4], 0.0f);
        EXPECT_LT(key.values[4], 6.2831855f);
    }
    EXPECT_NEAR(keys.front().values[0], keys.back().values[0], 1e-5);
    EXPECT_NEAR(keys.front().values[2], keys.back().values[2], 1e-5);
}

}  // namespace
