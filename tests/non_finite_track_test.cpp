// A track with NaN or an infinity in any key: the rig loads none of it and sets no camera, and
// the tools say so, refuse to write one from CSV and still read one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devhost/host_entity.h"
#include "devhost/module_loader.h"
#include "devhost/play.h"
#include "module/class_descriptor_base.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"
#include "tests/loaded_module.h"
#include "tests/temp_folder.h"
#include "tools/formats/track_csv.h"
#include "tools/formats/track_file.h"
#include "tools/formats/track_report.h"

using ::testing::_;
using ::testing::Invoke;

namespace {

// The stubbed Open returns this value, and the stubbed Seek and Read match on it. It is only a
// token: nothing here dereferences it.
FileHandle const kHandle = reinterpret_cast<FileHandle>(0x40);

// Copies the pattern itself; a numeric conversion would turn 0x7FC00000 into the ordinary number
// 2143289344 instead of a NaN.
float FromBits(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

// The baseline of 18 finite floats, six to a key. The broken tracks are copies of it with one
// float replaced, so that float alone explains a refusal.
const CameraKey kFiniteKeys[3] = {
    {1.0f, 2.0f, 3.0f, 0.1f, -0.2f, 0.3f},
    {1.5f, 2.5f, 3.5f, 0.2f, -0.1f, 0.4f},
    {2.0f, 3.0f, 4.0f, 0.3f, 0.0f, 0.5f},
};

struct NonFiniteCase {
    const char* what;
    uint32_t bits;
    // The float's place in the file: 0 to 5 in the first key, 12 to 17 in the last.
    size_t fieldIndex;
};

constexpr size_t kPositionX = 0;
constexpr size_t kAngleY = 4;
// Two keys of six floats come before the last one: kLastKey + kAngleY is 16, which is field 4 of
// key 2.
constexpr size_t kLastKey = 12;

// Other tests pick entries by position: 0 as a plain NaN, 3 for a fault in the last key, 6 for an
// infinity. Add new cases at the end, or those tests change their meaning.
const NonFiniteCase kNonFiniteCases[] = {
    {"NaN, position x of the first key", 0x7FC00000u, kPositionX},
    {"NaN, angle y of the first key", 0x7FC00000u, kAngleY},
    {"NaN, position x of the last key", 0x7FC00000u, kLastKey + kPositionX},
    {"NaN, angle y of the last key", 0x7FC00000u, kLastKey + kAngleY},
    {"+inf, position x of the first key", 0x7F800000u, kPositionX},
    {"+inf, angle y of the first key", 0x7F800000u, kAngleY},
    {"+inf, position x of the last key", 0x7F800000u, kLastKey + kPositionX},
    {"+inf, angle y of the last key", 0x7F800000u, kLastKey + kAngleY},
    {"-inf, position x of the first key", 0xFF800000u, kPositionX},
    {"-inf, angle y of the first key", 0xFF800000u, kAngleY},
    {"-inf, position x of the last key", 0xFF800000u, kLastKey + kPositionX},
    {"-inf, angle y of the last key", 0xFF800000u, kLastKey + kAngleY},
    // Other NaNs: negative, signalling, with a payload; and the z of the middle key.
    {"-NaN, angle z of the last key", 0xFFC00000u, kLastKey + 5},
    {"signalling NaN, position y of the first key", 0x7F800001u, 1},
    {"NaN with a payload, position z of the middle key", 0x7FC12345u, 8},
};

std::vector<CameraKey> TrackWith(const NonFiniteCase& c) {
    std::vector<CameraKey> keys(std::begin(kFiniteKeys), std::end(kFiniteKeys));
    // Treats the keys as one flat run of floats, which holds only while CameraKey is six floats
    // without padding. Index 8 then lands on the z of key 1.
    float* fields = &keys.front().x;
    fields[c.fieldIndex] = FromBits(c.bits);
    return keys;
}

// A rig with a render service and a model, whose file service serves `content` under any name.
class NonFiniteTrackTest : public HostDoublesTest {
protected:
    NonFiniteTrackTest() : model(*NewTestModel(core)) {
        // The cast is unchecked, so the head of the class list must be the rig's own descriptor.
        rig = static_cast<Shotrig*>(ClassListHead->CreateInstance());
        ClassListHead->ClearReferences();
        rig->renderService = &render;
        ON_CALL(files, Open(_, _, _, _)).WillByDefault(::testing::Return(kHandle));
        // A seek of distance 0 from the end yields the file's size. The lambda reads content when
        // it is called, so a later Load changes the answer without new stubs.
        ON_CALL(files, Seek(kHandle, 0, nullptr, kFileEnd))
            .WillByDefault(Invoke([this](FileHandle, int32_t, int32_t*, uint32_t) {
                return static_cast<uint32_t>(content.size());
            }));
        // Keeps no file position: a read starts at the first byte again, so this serves a loader
        // that takes the whole track in one read. The count is cut to what content holds, and
        // bytesRead must not be null.
        ON_CALL(files, Read(kHandle, _, _, _))
            .WillByDefault(Invoke([this](FileHandle, void* buffer, uint32_t count, uint32_t* bytesRead) {
                const size_t delivered = std::min<size_t>(count, content.size());
                std::memcpy(buffer, content.data(), delivered);
                *bytesRead = static_cast<uint32_t>(delivered);
                return true;
            }));
        // Any id resolves to the one model, so the tests need not set up an id for the rig.
        ON_CALL(core, GetEntityObject(_)).WillByDefault(::testing::Return(&model));
    }
    // The model is held by reference and would not be destroyed by itself. This body runs before
    // members and bases go, so the doubles still exist during both calls.
    ~NonFiniteTrackTest() override {
        rig->Destroy(1);
        model.Destroy(1);
    }

    // The track's bytes are the keys as they lie in memory, with no header: three keys make 72
    // bytes. The name passed on is arbitrary, since Open accepts any path.
    void Load(const std::vector<CameraKey>& keys) {
        content.assign(reinterpret_cast<const char*>(keys.data()), keys.size() * sizeof(CameraKey));
        rig->LoadTrack("t");
    }

    // Tests compare this with a count taken before their first Load, so blocks the fixture already
    // holds do not matter.
    size_t LiveBlocks() const { return core.ledger.LiveCount(); }

    ::testing::NiceMock<MockRender> render;
    TestModel& model;
    Shotrig* rig = nullptr;
    std::string content;
};

// The control for the tests below: the unchanged keys load and give one camera per frame.
TEST_F(NonFiniteTrackTest, AFiniteTrackLoadsAndPlays) {
    Load(std::vector<CameraKey>(std::begin(kFiniteKeys), std::end(kFiniteKeys)));
    ASSERT_NE(rig->keys, nullptr);
    EXPECT_EQ(rig->keyCount, 3);
    EXPECT_CALL(render, SetCamera(_, _, _)).Times(3);
    for (int frame = 0; frame < 3; ++frame) {
        rig->Execute(33);
    }
}

// The cases share one rig, so from the second on each load also follows a refused one.
TEST_F(NonFiniteTrackTest, OneNonFiniteFloatAnywhereLoadsNothingAndSetsNoCamera) {
    for (const NonFiniteCase& c : kNonFiniteCases) {
        SCOPED_TRACE(c.what);
        const size_t blocks = LiveBlocks();
        Load(TrackWith(c));
        EXPECT_EQ(rig->keys, nullptr);
        EXPECT_EQ(rig->keyCount, 0);
        EXPECT_EQ(LiveBlocks(), blocks) << "the array returned: nothing of the track stays allocated";
        EXPECT_CALL(render, SetCamera(_, _, _)).Times(0);
        // Set after Load, so it limits the frames only. Clearing at the end of each turn checks
        // both expectations for that case and leaves the ON_CALL defaults in place.
        EXPECT_CALL(core, GetEntityObject(_)).Times(0);
        for (int frame = 0; frame < 3; ++frame) {
            rig->Execute(33);
        }
        EXPECT_EQ(rig->playTime, 0.0f) << "idle: the clock stands still";
        ::testing::Mock::VerifyAndClearExpectations(&render);
        ::testing::Mock::VerifyAndClearExpectations(&core);
    }
}

TEST_F(NonFiniteTrackTest, ANonFiniteTrackEndsThePreviousOne) {
    // Counted before the finite track loads, so equality at the end shows that the first track's
    // array was returned as well as the second's.
    const size_t blocks = LiveBlocks();
    Load(std::vector<CameraKey>(std::begin(kFiniteKeys), std::end(kFiniteKeys)));
    ASSERT_NE(rig->keys, nullptr);
    Load(TrackWith(kNonFiniteCases[0]));
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(LiveBlocks(), blocks);
    EXPECT_CALL(render, SetCamera(_, _, _)).Times(0);
    rig->Execute(33);
}

// The same rule end to end, with a track file on disk and the module loaded from its default path.
// Playing still succeeds: a missing camera is reported through anyCamera and the hint, not as a
// failed status.
TEST(NonFiniteScene, PlaysWithoutACameraAndTheHintSaysWhy) {
    TempFolder folder;
    folder.WriteTrack("broken", TrackWith(kNonFiniteCases[6]));
    records::Scene scene;
    scene.track = "broken";
    scene.frames = 3;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    EXPECT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    EXPECT_FALSE(result.anyCamera);
    const std::string hint = devhost::ExplainNoCamera(scene, folder.root());
    EXPECT_NE(hint.find("\"broken\" holds NaN or an infinity, so the rig loads none of its keys"),
              std::string::npos)
        << hint;
}

// The tools

std::string CsvWith(const std::string& row2, const std::string& row3) {
    return "x,y,z,ax,ay,az\n" + row2 + "\n" + row3 + "\n";
}

TEST(NonFiniteCsv, RefusedNamingTheLineAndColumn) {
    struct Case {
        std::string text;
        const char* site;
    } cases[] = {
        {CsvWith("nan,2,3,0,0,0", "1,2,3,0,0,0"), "line 2, column 1 (x)"},
        {CsvWith("1,2,3,0,0,0", "1,2,3,0,-nan,0"), "line 3, column 5 (ay)"},
        {CsvWith("1,2,3,0,0,0", "1,2,3,0,0,inf"), "line 3, column 6 (az)"},
        {CsvWith("1,-Infinity,3,0,0,0", "1,2,3,0,0,0"), "line 2, column 2 (y)"},
        {CsvWith("1,2,3,nan:0x7fa00000,0,0", "1,2,3,0,0,0"), "line 2, column 4 (ax)"},
        {"\xEF\xBB\xBFx,y,z,ax,ay,az\r\n\r\n1,2,INF,0,0,0\r\n", "line 3, column 3 (z)"},
    };
    for (const Case& c : cases) {
        std::vector<CameraKey> keys;
        std::string error;
        EXPECT_FALSE(tools::TrackFromCsv(c.text, &keys, &error)) << c.text;
        EXPECT_NE(error.find(c.site), std::string::npos) << c.text << " gave: " << error;
        EXPECT_NE(error.find("is not finite"), std::string::npos) << error;
    }
}

TEST(NonFiniteCsv, ToCsvStillWritesEveryValueBitForBit) {
    for (const NonFiniteCase& c : kNonFiniteCases) {
        const std::vector<CameraKey> keys = TrackWith(c);
        // The keys pass through the binary format first, so both encoders and the decoder must
        // keep the bits.
        const std::string csv = tools::TrackToCsv(tools::DecodeTrack(tools::EncodeTrack(keys)).keys);
        // Line 1 is the header; the float's line and column.
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end = csv.find('\n'); end != std::string::npos;
             start = end + 1, end = csv.find('\n', start)) {
            lines.push_back(csv.substr(start, end - start));
        }
        // The header and three keys. Text after a last newline would not be collected above.
        ASSERT_EQ(lines.size(), 4u) << csv;
        // Index 8 gives lines[2], the middle key, and 8 % 6 gives field 2, its z.
        const std::string& line = lines[1 + c.fieldIndex / 6];
        std::vector<std::string> fields;
        start = 0;
        for (size_t comma = line.find(',');; comma = line.find(',', start)) {
            // Stored before the test for the end, because the last field has no comma after it.
            fields.push_back(
                line.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
        ASSERT_EQ(fields.size(), 6u) << line;
        float value = 0;
        ASSERT_TRUE(tools::ParseCsvFloat(fields[c.fieldIndex % 6], &value)) << fields[c.fieldIndex % 6];
        // Compared as bits, since a NaN is unequal even to itself and a float comparison would
        // miss a lost sign or payload.
        EXPECT_EQ(tools::BitsOf(value), c.bits) << c.what << ": " << fields[c.fieldIndex % 6];
    }
}

TEST(NonFiniteReport, InfoSaysTheRigWillNotPlayIt) {
    tools::TrackData track;
    // Case 3 changes float 16, and 16 / 6 is 2: the report counts keys from zero.
    track.keys = TrackWith(kNonFiniteCases[3]);
    const tools::TrackReport report = tools::InspectTrack(track);
    EXPECT_FALSE(report.playsAsMeant());
    // Must hold before problems[0] is read; it also shows that one bad float gives one problem.
    ASSERT_EQ(report.problems.size(), 1u);
    EXPECT_NE(report.problems[0].text.find("non-finite values: 1, the first in key 2"), std::string::npos)
        << report.problems[0].text;
    EXPECT_NE(report.problems[0].text.find("the rig will not play this track"), std::string::npos)
        << report.problems[0].text;
    // Its other numbers are still read.
    EXPECT_EQ(report.lines[0], "keys: 3");

    // The control: with finite keys in the same track, the check finds nothing to report.
    track.keys.assign(std::begin(kFiniteKeys), std::end(kFiniteKeys));
    EXPECT_EQ(tools::NonFiniteProblem(track), "");
}

}  // namespace
