/*
 * Checks the camera track tools: a track's binary and CSV forms, the report on whether it will
 * play, the orbit and line generators, and the picture of its path. A test builds keys from
 * literal values or a generator, passes them through a tool, and compares exact bits where the
 * format must keep them, or a tolerance where sines and cosines come in. Expected camera poses
 * come from the tests' own reference rather than from the tools, so a mistake in the tools cannot
 * confirm itself. Tests that touch the disk work in a temporary folder of their own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>

#include "tests/reference_camera.h"
#include "tests/temp_folder.h"
#include "tests/tolerances.h"
#include "tools/formats/track_csv.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_generators.h"
#include "tools/formats/track_report.h"
#include "tools/pictures/track_picture.h"

namespace {

using Key = CameraKey;

// Tiers of agreement: a float stored from a double, and a double computed two ways.

// The host's camera for one key by the tests' own reference, with an identity world and no eye height.
struct ReferenceCamera {
    double eye[3];
    double look[3];
};

// Passing the same key as both ends leaves nothing to blend, so the result is the pose of that one
// key.
ReferenceCamera ReferenceCameraOfKey(const Key& key) {
    static const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const reference::Camera camera = reference::CameraInWorld(reference::HostPose(key, key, 0), kIdentity, 0);
    // The look is target minus eye, a direction that can be compared without regard to where the
    // eye stands.
    return {{camera.eye.x, camera.eye.y, camera.eye.z},
            {camera.target.x - camera.eye.x, camera.target.y - camera.eye.y, camera.target.z - camera.eye.z}};
}

// Takes the fields in the order x, y, z, ax, ay, az. Fields not given stay 0, as the array starts
// zeroed. The list may hold at most six values, since the copy does not check the array's end.
Key KeyOf(std::initializer_list<float> values) {
    std::array<float, 6> fields{};
    std::copy(values.begin(), values.end(), fields.begin());
    return tools::KeyOfFields(fields);
}

// Comparing bits tells apart what == cannot: -0 equals 0, and a NaN does not even equal itself.
// The copy goes through memcpy because reading a float through an integer pointer would break the
// aliasing rules.
uint32_t Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// The inverse of Bits. It makes NaNs with a chosen payload, which no float literal can spell.
float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

TEST(TrackCsv, RoundTripIsByteExact) {
    // Values that a careless text form would lose: negative zero, subnormals such as 1e-45f, the
    // largest finite floats of either sign, and a third, which has no short decimal form.
    const float awkward[] = {0.1f,           -0.0f,  1e-45f,    3.4028235e38f, -1.17549435e-38f, 6.2831855f,
                             -3.4028235e38f, 1e-40f, -123.456f, 7.0f,          123456789.0f,     1.0f / 3.0f};
    std::vector<Key> keys;
    // Takes the values six at a time, so twelve give two keys. A rest of fewer than six would be
    // dropped, so the list's length has to stay a multiple of six for all values to be tested.
    for (size_t start = 0; start + 6 <= sizeof(awkward) / sizeof(float); start += 6) {
        std::array<float, 6> fields;
        std::copy(awkward + start, awkward + start + 6, fields.begin());
        keys.push_back(tools::KeyOfFields(fields));
    }
    const std::string bytes = tools::EncodeTrack(keys);
    // The path is keys, bytes, keys, CSV, keys, bytes. Comparing the two encodings at the ends,
    // rather than the floats, also catches a lost sign on zero.
    const std::string csv = tools::TrackToCsv(tools::DecodeTrack(bytes).keys);
    std::vector<Key> back;
    std::string error;
    ASSERT_TRUE(tools::TrackFromCsv(csv, &back, &error)) << error;
    EXPECT_EQ(tools::EncodeTrack(back), bytes);
    // A track holding these is refused whole, as the rig plays none of it; each value still reads back.
    for (uint32_t bits : {0x7F800000u, 0xFF800000u, 0x7FC00001u, 0xFFA00000u}) {
        float value = 0;
        ASSERT_TRUE(tools::ParseCsvFloat(tools::FloatForCsv(FromBits(bits)), &value));
        // The first two patterns are the infinities, the others NaNs with a payload or a sign.
        // Only a comparison of bits can show that those survived.
        EXPECT_EQ(Bits(value), bits);
    }
}

TEST(TrackFile, IsLittleEndianWithoutAHeader) {
    // Each field its own value, so a swapped or misplaced field shows.
    const Key key = KeyOf({1.0f, 2.0f, -0.5f, 0.25f, -4.0f, 8.0f});
    const std::string bytes = tools::EncodeTrack({key});
    ASSERT_EQ(bytes.size(), 24u);
    // 1.0f is 0x3F800000 and so is stored as 00 00 80 3F, low byte first. The length is given
    // because the text holds zero bytes: without it the string would end at the very first one.
    EXPECT_EQ(bytes, std::string("\x00\x00\x80\x3F\x00\x00\x00\x40\x00\x00\x00\xBF"
                                 "\x00\x00\x80\x3E\x00\x00\x80\xC0\x00\x00\x00\x41",
                                 24));
    // 26 bytes are one key of 24 and a rest of 2. The rest must be counted without spoiling the
    // key before it.
    const tools::TrackData track = tools::DecodeTrack(bytes + "xy");
    ASSERT_EQ(track.keys.size(), 1u);
    EXPECT_EQ(track.trailingBytes, 2u);
    EXPECT_EQ(tools::KeyFields(track.keys[0]), tools::KeyFields(key));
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
    // Carriage returns, spaces around a value and an empty last line must all be passed over,
    // leaving exactly one key.
    ASSERT_TRUE(tools::TrackFromCsv("x,y,z,ax,ay,az\r\n1, 2 ,3,4,5,6\r\n\r\n", &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(keys[0].y, 2.0f);
}

// Matches a part of the problem's text, so a test can name just the words it cares about. Other
// problems in the same report do not matter.
bool HasProblem(const tools::TrackReport& report, const std::string& text) {
    for (const tools::TrackProblem& problem : report.problems) {
        if (problem.text.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

TEST(TrackInfo, FlagsWhatWouldNotPlayAsMeant) {
    tools::TrackData good;
    // The unchanged orbit has to pass first: only then can a problem found in one of the altered
    // copies below be put down to its one change.
    good.keys = tools::MakeOrbit({});
    EXPECT_TRUE(tools::InspectTrack(good).playsAsMeant());

    tools::TrackData single;
    // Playback blends a key with the one after it, so a single key gives it nothing to move
    // between.
    single.keys = {KeyOf({0, 0, 0, 0, 0, 0})};
    EXPECT_TRUE(HasProblem(tools::InspectTrack(single), "fewer than two keys"));

    tools::TrackData trailing = good;
    trailing.trailingBytes = 5;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(trailing), "trailing bytes: 5"));

    tools::TrackData broken = good;
    broken.keys[4].z = std::numeric_limits<float>::quiet_NaN();
    // The message gives the number of bad values and the first key that holds one, with keys
    // counted from 0.
    EXPECT_TRUE(HasProblem(tools::InspectTrack(broken), "non-finite values: 1, the first in key 4"));

    tools::TrackData jumpy = good;
    jumpy.keys[10].x += 50.0f;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(jumpy), "jump between keys 9 and 10"));

    tools::TrackData spun = good;
    // 7 radians is more than a full turn of about 6.2832.
    spun.keys[3].ay = 7.0f;
    EXPECT_TRUE(HasProblem(tools::InspectTrack(spun), "angle y leaves"));
}

// The page marks each problem at its keys: the keys a problem names, or none for the whole track.
TEST(TrackInfo, TellsTheKeysEachProblemIsAbout) {
    // The change is a plain function pointer, so its lambdas cannot capture anything. The key
    // numbers count from 0 and include both ends; they are not looked at when atKeys is false.
    struct Case {
        const char* problem;
        void (*change)(tools::TrackData*);
        bool atKeys;
        size_t first, last;
    };
    const Case cases[] = {
        {"jump between keys 9 and 10", [](tools::TrackData* t) { t->keys[10].x += 50.0f; }, true, 9, 10},
        {"non-finite values",
         [](tools::TrackData* t) { t->keys[4].z = std::numeric_limits<float>::quiet_NaN(); }, true, 4, 4},
        {"angle y leaves", [](tools::TrackData* t) { t->keys[3].ay = 7.0f; }, true, 3, 3},
        {"angle x leaves", [](tools::TrackData* t) { t->keys[6].ax = -7.0f; }, true, 6, 6},
        {"values too large to play", [](tools::TrackData* t) { t->keys[7].z = 2e38f; }, true, 7, 7},
        {"trailing bytes", [](tools::TrackData* t) { t->trailingBytes = 3; }, false, 0, 0},
        {"fewer than two keys", [](tools::TrackData* t) { t->keys.resize(1); }, false, 0, 0},
    };
    for (const Case& c : cases) {
        tools::TrackData track;
        // A fresh orbit for each case keeps one change from showing up in the next.
        track.keys = tools::MakeOrbit({});
        c.change(&track);
        const tools::TrackReport report = tools::InspectTrack(track);
        // One change may raise several problems, so the case's own is searched for by its text.
        // The assertion after it must stay fatal, as the iterator is dereferenced next.
        const auto found = std::find_if(
            report.problems.begin(), report.problems.end(),
            [&](const auto& problem) { return problem.text.find(c.problem) != std::string::npos; });
        ASSERT_NE(found, report.problems.end()) << c.problem;
        EXPECT_EQ(found->atKeys, c.atKeys) << c.problem;
        if (c.atKeys) {
            EXPECT_EQ(found->firstKey, c.first) << c.problem;
            EXPECT_EQ(found->lastKey, c.last) << c.problem;
        }
    }
}

// Half the largest float is the most that playback's blend and the model's matrix take.
TEST(TrackInfo, NamesKeysWhosePlaybackCouldOverflow) {
    struct Case {
        const char* what;
        std::vector<std::pair<size_t, Key>> changed;
        const char* problem;  // empty: plays without overflow
    };
    // The largest float is about 3.4028e38, and half of it about 1.7014e38, so this lies just
    // inside. Angles at the bound with opposite signs differ by 3.4e38, which a float still holds.
    const float kBound = 1.7e38f;
    // In the case about length, x and z of 1.5e38 are each within the bound, but together they lie
    // about 2.12e38 from the model. In the case of two keys, one is too large by its angle and the
    // other by its position, and both enter the same count.
    const Case cases[] = {
        {"angles at the bound, either sign",
         {{2, KeyOf({0, 0, 0, kBound, -kBound, kBound})}, {3, KeyOf({0, 0, 0, -kBound, kBound, -kBound})}},
         ""},
        {"an angle beyond it", {{5, KeyOf({0, 0, 0, 0, -3e38f, 0})}}, "1 key with an angle beyond 1.7e38"},
        {"a position at the bound", {{1, KeyOf({kBound, 0, 0, 0, 0, 0})}}, ""},
        {"a position whose length is beyond it",
         {{4, KeyOf({1.5e38f, 0, -1.5e38f, 0, 0, 0})}},
         "a position farther than 1.7e38 from the model, the first key 4"},
        {"two keys beyond it",
         {{7, KeyOf({0, 0, 0, 0, 0, 2e38f})}, {6, KeyOf({-3e38f, 0, 0, 0, 0, 0})}},
         "values too large to play: 2 keys with"},
        {"an infinity is the finite check's",
         {{3, KeyOf({std::numeric_limits<float>::infinity(), 0, 0, 0, 0, 0})}},
         ""},
    };
    for (const Case& c : cases) {
        tools::TrackData track;
        track.keys = tools::MakeOrbit({});
        for (const auto& change : c.changed) {
            track.keys[change.first] = change.second;
        }
        // Replaced keys may well cause jumps or angle problems too. Only the overflow problem is
        // judged here, so a case that plays without overflow need not be free of the others.
        const bool told = HasProblem(tools::InspectTrack(track), "values too large to play");
        if (std::string(c.problem).empty()) {
            EXPECT_FALSE(told) << c.what;
        } else {
            EXPECT_TRUE(HasProblem(tools::InspectTrack(track), c.problem)) << c.what;
        }
    }
}

TEST(TrackInfo, ReportsTheNumbers) {
    tools::TrackData track;
    track.keys = tools::MakeLine({});
    const tools::TrackReport report = tools::InspectTrack(track);
    // The report's lines are read by index, so their order matters here. 31 keys make 30 steps,
    // and 30 steps at 15 a second take 2 s: a pass counts the gaps, not the keys.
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
        // The distance in x and z alone is the distance from the vertical axis through the model.
        EXPECT_NEAR(std::hypot(key.x, key.z), 4.0, kPoseTolerance);
        // The host's camera, by the tests' own account, looks from the eye straight at the axis.
        const ReferenceCamera camera = ReferenceCameraOfKey(key);
        // The dot product of the look with the way from the eye to the axis. For a look of length
        // 1 and an eye 4 away it is 4 only when the camera faces the axis; turned a quarter aside
        // it would be 0.
        const double toAxis = -(camera.eye[0] * camera.look[0] + camera.eye[2] * camera.look[2]);
        EXPECT_NEAR(toAxis, 4.0, kScaledPoseTolerance);
        EXPECT_NEAR(camera.look[1], 0.0, kPoseTolerance);
        // The heading must stay within one turn, from 0 up to but not including two pi.
        EXPECT_GE(key.ay, 0.0f);
        EXPECT_LT(key.ay, 6.2831855f);
    }
    // The last key returns to the place of the first, so that starting the next pass does not
    // jump.
    EXPECT_NEAR(keys.front().x, keys.back().x, kPoseTolerance);
    EXPECT_NEAR(keys.front().z, keys.back().z, kPoseTolerance);
}

TEST(TrackCsv, ValuesReadAlikeWhateverTheirSpelling) {
    // A leading minus sets the sign bit even on a NaN: 0x7FC00001 becomes 0xFFC00001. 0.000e-99 is
    // a true zero and is accepted despite its exponent, while 1.40129846e-45 is the smallest
    // subnormal, with only the lowest bit set.
    struct Case {
        const char* text;
        uint32_t bits;
    } cases[] = {
        {"inf", 0x7F800000u},
        {"INF", 0x7F800000u},
        {"Infinity", 0x7F800000u},
        {"-infinity", 0xFF800000u},
        {"+inf", 0x7F800000u},
        {"nan", 0x7FC00000u},
        {"NaN", 0x7FC00000u},
        {"-nan", 0xFFC00000u},
        {"nan:0x7fc00001", 0x7FC00001u},
        {"NAN:0X7FA00000", 0x7FA00000u},
        {"-nan:0x7fc00001", 0xFFC00001u},
        {"nan:0xffc00002", 0xFFC00002u},
        {"-0", 0x80000000u},
        {"0.000e-99", 0x00000000u},
        {"1.40129846e-45", 0x00000001u},
        {"3.40282347e38", 0x7F7FFFFFu},
        {"0x1p-126", 0x00800000u},
    };
    for (const Case& c : cases) {
        float value = 0;
        EXPECT_TRUE(tools::ParseCsvFloat(c.text, &value)) << c.text;
        EXPECT_EQ(Bits(value), c.bits) << c.text;
    }
}

TEST(TrackCsv, NumbersTooSmallOrTooLargeForAFloatAreRefusedAlike) {
    // A number that is not zero but would round to zero, such as 1e-50, is refused rather than
    // read as 0. 3.5e38 is just past the largest float, and nan:0x1ffffffff needs more than 32
    // bits.
    for (const char* text :
         {"1e-50", "-1e-46", "0x1p-200", "1e39", "-1e39", "3.5e38", "0x1p200", "infinite", "nanny", "nan(1)",
          "nan:0x3f800000", "nan:0x", "nan:0x1ffffffff", "1.5.2", "--1"}) {
        float value = 0;
        EXPECT_FALSE(tools::ParseCsvFloat(text, &value)) << text;
        std::vector<Key> keys;
        std::string error;
        // The same text goes into the third column of a whole track, to show that the track reader
        // refuses what the single value parser refuses and names the place.
        EXPECT_FALSE(
            tools::TrackFromCsv(std::string("x,y,z,ax,ay,az\n0,0,") + text + ",0,0,0\n", &keys, &error));
        EXPECT_NE(error.find("line 2, column 3 (z)"), std::string::npos) << text << " gave: " << error;
    }
}

TEST(TrackCsv, AcceptsAByteOrderMark) {
    std::vector<Key> keys;
    std::string error;
    // EF BB BF is the UTF-8 byte order mark; left in place it would become part of the first
    // column's name. The last escape ends before the x, which is no hexadecimal digit.
    ASSERT_TRUE(tools::TrackFromCsv("\xEF\xBB\xBFx,y,z,ax,ay,az\n1,2,3,4,5,6\n", &keys, &error)) << error;
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(tools::KeyFields(keys[0]), (std::array<float, 6>{1, 2, 3, 4, 5, 6}));
}

TEST(TrackFile, FoldersAndMissingFilesAreErrorsNamingThem) {
    TempFolder temp;
    const std::string folder = temp.root();
    const std::string missing = (temp.path() / "none.cam").string();
    struct Case {
        std::string path;
        // The reasons are the usual POSIX error texts for opening a folder as a file and for a
        // path that does not exist.
        const char* reason;
    } cases[] = {{folder, "Is a directory"}, {missing, "No such file or directory"}};
    for (const Case& c : cases) {
        tools::TrackData track;
        std::string text, error;
        EXPECT_FALSE(tools::ReadTrackFile(c.path, &track, &error)) << c.path;
        EXPECT_NE(error.find(c.path + ": " + c.reason), std::string::npos) << error;
        // Cleared so that the second check cannot pass on the message left by the first.
        error.clear();
        EXPECT_FALSE(tools::ReadTextFile(c.path, &text, &error)) << c.path;
        EXPECT_NE(error.find(c.path + ": " + c.reason), std::string::npos) << error;
    }
}

TEST(TrackFile, FilesOfTwoGibibytesAreMeasuredNotRead) {
    TempFolder temp;
    struct Case {
        uint64_t bytes;
        bool plays;
    } cases[] = {{kLargestPlayableTrackBytes, true}, {kLargestPlayableTrackBytes + 1, false}};
    for (const Case& c : cases) {
        const std::filesystem::path path = temp.path() / ("sparse" + std::to_string(c.bytes) + ".cam");
        // resize_file needs an existing file, so an empty one is created and closed first. Growing
        // it writes no contents, and on a file system with sparse files it takes hardly any disk
        // space.
        std::ofstream(path, std::ios::binary).close();
        std::filesystem::resize_file(path, c.bytes);
        uint64_t size = 0;
        std::string error;
        ASSERT_TRUE(tools::TrackFileSize(path.string(), &size, &error)) << error;
        EXPECT_EQ(size, c.bytes);
        // Only the file that is too large goes to the reader, which must refuse it. The playable
        // one is just measured, as reading it would take almost 2 GiB of memory.
        if (!c.plays) {
            tools::TrackData track;
            EXPECT_FALSE(tools::ReadTrackFile(path.string(), &track, &error));
            EXPECT_NE(error.find("2 GiB or more plays as no keys"), std::string::npos) << error;
            EXPECT_TRUE(HasProblem(tools::InspectUnplayableSize(size), "plays as no keys"));
        }
        std::filesystem::remove(path);
    }
    // 89478485 keys of 24 bytes come to 2147483640 bytes. One more key would give 2147483664, past
    // the 2147483648 bytes of 2 GiB.
    EXPECT_EQ(kMostPlayableKeys * 24, 2147483640u);
}

TEST(TrackMake, LineMovesEvenlyFromStartToEndAtItsHeading) {
    tools::LineParameters parameters;
    const double from[3] = {-3, 0.5, 7};
    const double to[3] = {9, 2.5, -5};
    std::copy(from, from + 3, parameters.from);
    std::copy(to, to + 3, parameters.to);
    parameters.keys = 5;
    parameters.yaw = 1.25;
    parameters.pitch = -0.5;
    const std::vector<Key> keys = tools::MakeLine(parameters);
    ASSERT_EQ(keys.size(), 5u);
    // Five keys make four steps, each (9 - -3) / 4 = 3 in x, 0.5 in y and -3 in z. A float holds
    // all these values exactly, so the comparison needs no tolerance.
    const float expected[5][3] = {{-3, 0.5, 7}, {0, 1, 4}, {3, 1.5, 1}, {6, 2, -2}, {9, 2.5, -5}};
    for (size_t index = 0; index < keys.size(); ++index) {
        const std::array<float, 6> fields = tools::KeyFields(keys[index]);
        EXPECT_EQ(fields, (std::array<float, 6>{expected[index][0], expected[index][1], expected[index][2],
                                                -0.5f, 1.25f, 0.0f}))
            << "key " << index;
    }
}

TEST(TrackMake, ParametersAFloatCannotHoldAreRefusedByName) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The setter gets both parameter sets. A flag that belongs to one generator changes that one
    // alone, while a shared flag such as --keys changes both.
    struct Case {
        const char* flag;
        std::function<void(tools::OrbitParameters&, tools::LineParameters&)> set;
    } cases[] = {
        {"--radius", [&](auto& o, auto&) { o.radius = nan; }},
        {"--radius", [&](auto& o, auto&) { o.radius = 1e39; }},
        {"--height", [&](auto& o, auto&) { o.height = -inf; }},
        {"--turns", [&](auto& o, auto&) { o.turns = inf; }},
        {"--pitch", [&](auto& o, auto& l) { o.pitch = nan, l.pitch = nan; }},
        {"--from", [&](auto&, auto& l) { l.from[2] = 1e39; }},
        {"--to", [&](auto&, auto& l) { l.to[1] = nan; }},
        {"--yaw", [&](auto&, auto& l) { l.yaw = -inf; }},
        {"--keys", [&](auto& o, auto& l) { o.keys = l.keys = 1; }},
        {"--keys", [&](auto& o, auto& l) { o.keys = l.keys = kMostPlayableKeys + 1; }},
    };
    for (const Case& c : cases) {
        tools::OrbitParameters orbit;
        tools::LineParameters line;
        c.set(orbit, line);
        std::string orbitError, lineError;
        const bool orbitAccepted = tools::CheckOrbit(orbit, &orbitError);
        const bool lineAccepted = tools::CheckLine(line, &lineError);
        // One refusal is enough, as the other generator may not have the flag. The message is then
        // taken from the one that refused; if both did, the orbit's is read.
        EXPECT_FALSE(orbitAccepted && lineAccepted) << c.flag;
        EXPECT_NE((orbitAccepted ? lineError : orbitError).find(c.flag), std::string::npos)
            << orbitError << lineError;
    }
    // The upper limits themselves are still accepted: 3.4e38 lies below the largest float. Only
    // the check is called, since making that many keys would fill almost 2 GiB.
    tools::OrbitParameters largest;
    largest.keys = kMostPlayableKeys;
    largest.radius = 3.4e38;
    std::string error;
    EXPECT_TRUE(tools::CheckOrbit(largest, &error)) << error;
    EXPECT_TRUE(tools::CheckLine({}, &error)) << error;
}

TEST(TrackPicture, PlacesEachKeyAsTheHostsCameraSeesIt) {
    tools::TrackData track;
    track.keys = {KeyOf({1, 2, 3, 0, 0, 0}), KeyOf({-4, 0.5, 2, 0.3f, 1.1f, 0}),
                  KeyOf({0, 0, -6, -0.7f, -2.5f, 0})};
    const pathplot::PathPicture picture = tools::TrackPicture("t", track);
    // There must be one sample for each key, as the loop pairs them by index.
    ASSERT_EQ(picture.samples.size(), track.keys.size());
    for (size_t index = 0; index < track.keys.size(); ++index) {
        const ReferenceCamera camera = ReferenceCameraOfKey(track.keys[index]);
        const pathplot::PathSample& sample = picture.samples[index];
        EXPECT_NEAR(sample.eye.x, camera.eye[0], kDoubleRoundingTolerance);
        EXPECT_NEAR(sample.eye.y, camera.eye[1], kDoubleRoundingTolerance);
        EXPECT_NEAR(sample.eye.z, camera.eye[2], kDoubleRoundingTolerance);
        // The target may be absent, so this has to stop the test before it is dereferenced below.
        ASSERT_TRUE(sample.target);
        // Subtracting the eye leaves the direction of view, which is what the reference camera's
        // look holds.
        EXPECT_NEAR(sample.target->x - sample.eye.x, camera.look[0], kPoseTolerance);
        EXPECT_NEAR(sample.target->y - sample.eye.y, camera.look[1], kPoseTolerance);
        EXPECT_NEAR(sample.target->z - sample.eye.z, camera.look[2], kPoseTolerance);
    }
}

}  // namespace
