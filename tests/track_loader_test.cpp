#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "rules/shotrig_api.h"
#include "tests/loaded_module.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrEq;

namespace {

FileHandle const kHandle = reinterpret_cast<FileHandle>(0x40);

class LoadTrackTest : public LoadedModuleTest {
protected:
    LoadTrackTest() {
        // The exact calls on the host's files, through a mock of the test's own.
        core.fileService = &files;
        rig = MakeRig(false);
        ON_CALL(files, Open(_, _, _, _))
            .WillByDefault(Invoke([this](const char* path, uint32_t, uint32_t, uint32_t) {
                opened.push_back(path);
                return kHandle;
            }));
        ON_CALL(files, Seek(kHandle, 0, nullptr, kFileEnd))
            .WillByDefault(Invoke([this](FileHandle, int32_t, int32_t*, uint32_t) {
                return static_cast<uint32_t>(content.size());
            }));
        // As Windows' ReadFile does outside overlapped reads, the count goes to a word it must be given.
        ON_CALL(files, Read(kHandle, _, _, _))
            .WillByDefault(Invoke([this](FileHandle, void* buffer, uint32_t count, uint32_t* bytesRead) {
                const size_t delivered = std::min<size_t>({count, content.size(), readLimit});
                std::memcpy(buffer, content.data(), delivered);
                *bytesRead = static_cast<uint32_t>(delivered);
                return true;
            }));
        // Calls a test names no expectation for stay allowed next to the ones it names.
        EXPECT_CALL(files, Open(_, _, _, _)).Times(::testing::AnyNumber());
        EXPECT_CALL(files, Seek(_, _, _, _)).Times(::testing::AnyNumber());
        EXPECT_CALL(files, Read(_, _, _, _)).Times(::testing::AnyNumber());
        EXPECT_CALL(files, Close(_)).Times(::testing::AnyNumber());
        EXPECT_CALL(core, Allocate(_, _, _)).Times(::testing::AnyNumber());
        EXPECT_CALL(core, Free(_)).Times(::testing::AnyNumber());
    }

    void SetKeys(const std::vector<CameraKey>& loaded) {
        content.assign(reinterpret_cast<const char*>(loaded.data()),
                       reinterpret_cast<const char*>(loaded.data()) + loaded.size() * sizeof(CameraKey));
    }
    Entity* rig = nullptr;
    std::string content;
    size_t readLimit = SIZE_MAX;
    std::vector<std::string> opened;
};

TEST_F(LoadTrackTest, CallsTheFileServiceWithTheWindowsValuesInOrder) {
    content.assign(48, '\0');
    {
        InSequence order;
        EXPECT_CALL(files,
                    Open(StrEq(std::string(kTrackFolder) + "orbit" + kTrackExtension), 0x80000000u, 1u, 3u))
            .WillOnce(Return(kHandle));
        EXPECT_CALL(files, Seek(kHandle, 0, nullptr, 2u)).WillOnce(Return(48u));
        EXPECT_CALL(files, Seek(kHandle, 0, nullptr, 0u)).WillOnce(Return(0u));
        EXPECT_CALL(core, Allocate(48u, StrEq("shotrig/track_loader.cpp"), _));
        EXPECT_CALL(files, Read(kHandle, _, 48u, NotNull()));
        EXPECT_CALL(files, Close(kHandle));
    }
    Load(rig, "orbit");
    EXPECT_TRUE(TrackKeysLive());
}

TEST_F(LoadTrackTest, KeyCountComesFromTheSizeInWholeRecords) {
    struct Case {
        uint32_t size;
        int32_t keys;
        uint32_t bytes;
    } cases[] = {{0, 0, 0},   {23, 0, 0},          {24, 1, 24},        {48, 2, 48},
                 {50, 2, 48}, {0xFFFFFFFFu, 0, 0}, {0x80000000u, 0, 0}};
    for (const auto& c : cases) {
        content.assign(c.size < 100 ? c.size : 0, '\x01');
        EXPECT_CALL(files, Seek(kHandle, 0, nullptr, kFileEnd))
            .WillOnce(Return(c.size))
            .RetiresOnSaturation();
        EXPECT_CALL(core, Allocate(c.bytes, _, _)).RetiresOnSaturation();
        EXPECT_CALL(files, Read(kHandle, _, c.bytes, NotNull())).RetiresOnSaturation();
        Load(rig, "t");
    }
}

TEST_F(LoadTrackTest, KeysAreAnImageOfTheFile) {
    // Two records of six little-endian floats, then two bytes that make no record.
    const unsigned char bytes[50] = {
        0x00, 0x00, 0x80, 0x3F, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x3F,  // 1, -2, 0.5
        0x00, 0x00, 0x40, 0x40, 0x00, 0x00, 0x80, 0xBE, 0x00, 0x00, 0xC8, 0x42,  // 3, -0.25, 100
        0x00, 0x00, 0x20, 0x41, 0x00, 0x00, 0xA0, 0xC0, 0x00, 0x00, 0x80, 0x3E,  // 10, -5, 0.25
        0x00, 0x00, 0x00, 0x80, 0xDB, 0x0F, 0x49, 0x40, 0xFF, 0xFF, 0x7F, 0x7F,  // -0, pi, the largest float
        0xAA, 0xBB};
    content.assign(reinterpret_cast<const char*>(bytes), sizeof(bytes));
    Load(rig, "t");
    ASSERT_TRUE(TrackKeysLive());
    const float expected[2][6] = {{1.0f, -2.0f, 0.5f, 3.0f, -0.25f, 100.0f},
                                  {10.0f, -5.0f, 0.25f, -0.0f, 3.14159274f, 3.40282347e38f}};
    for (int key = 0; key < 2; ++key) {
        const CameraKey& loaded = trackKeys[key];
        const float fields[6] = {loaded.x, loaded.y, loaded.z, loaded.ax, loaded.ay, loaded.az};
        for (int field = 0; field < 6; ++field) {
            EXPECT_EQ(std::memcmp(&fields[field], &expected[key][field], sizeof(float)), 0)
                << "key " << key << " field " << field << ": " << fields[field];
        }
    }
}

// The scan for NaN and infinities ends with the last key: a NaN in the bytes that follow the
// keys in the host's block is none of the track's.
TEST_F(LoadTrackTest, ANaNAfterTheKeysInTheBlockIsNoKey) {
    SetKeys({{1, 2, 3, 0, 0, 0}, {2, 3, 4, 0.1f, 0.2f, 0.3f}});
    EXPECT_CALL(core, Allocate(48u, StrEq("shotrig/track_loader.cpp"), _))
        .WillOnce([this](uint32_t size, const char* file, int32_t line) {
            auto* block = static_cast<unsigned char*>(core.ledger.Allocate(size + sizeof(float), file, line));
            const uint32_t quietNaN = 0x7FC00000u;
            std::memcpy(block + size, &quietNaN, sizeof(quietNaN));
            trackKeys = reinterpret_cast<const CameraKey*>(block);
            return block;
        });
    Load(rig, "t");
    EXPECT_TRUE(TrackKeysLive());
}

TEST_F(LoadTrackTest, FailedAllocationReadsNothingAndClosesOnce) {
    content.assign(48, '\0');
    EXPECT_CALL(core, Allocate(48u, _, _)).WillOnce(Return(nullptr));
    EXPECT_CALL(files, Read(_, _, _, _)).Times(0);
    EXPECT_CALL(files, Close(kHandle)).Times(1);
    Load(rig, "t");
    // Nothing to play: a frame asks the host for nothing.
    EXPECT_CALL(core, GetEntityObject(_)).Times(0);
    rig->Execute(16);
}

// A file that cannot be opened: the loader does not look at the handle it is given, and the
// host's file service answers Seek on it with a negative or zero size. What the module then
// hands the host: an allocation of no bytes, a read of none (none at all without a block), the
// same handle closed once; and the track played before is gone, so frames set no camera.
TEST_F(LoadTrackTest, AFailedOpenLoadsNoKeysAndClosesItsHandleOnce) {
    const FileHandle invalid = InvalidFileHandle();
    struct Case {
        uint32_t size;
        bool allocated;
    } cases[] = {{kInvalidSetFilePointer, true}, {0, true}, {kInvalidSetFilePointer, false}, {0, false}};
    EXPECT_TRUE(rig->Init());
    MakeModel(modelId);
    Bind(rig, modelId, characterId);
    for (const auto& c : cases) {
        const std::string label = std::to_string(c.size) + (c.allocated ? " with a block" : " without");
        SetKeys({{1, 2, 3, 0, 0, 0}, {2, 3, 4, 0, 0, 0}});
        Load(rig, "good");
        rig->Execute(16);
        const size_t cameras = render.calls.size();
        ASSERT_GT(cameras, 0u) << label;

        void* block = nullptr;
        EXPECT_CALL(files, Open(StrEq(std::string(kTrackFolder) + "missing" + kTrackExtension), _, _, _))
            .WillOnce(Return(invalid));
        EXPECT_CALL(files, Seek(_, _, _, _)).Times(0);
        EXPECT_CALL(files, Seek(invalid, 0, nullptr, kFileEnd)).WillOnce(Return(c.size));
        EXPECT_CALL(files, Seek(invalid, 0, nullptr, kFileBegin)).WillOnce(Return(c.size));
        EXPECT_CALL(core, Allocate(_, _, _)).Times(0);
        EXPECT_CALL(core, Allocate(0u, StrEq("shotrig/track_loader.cpp"), _))
            .WillOnce(Invoke([&](uint32_t size, const char* file, int32_t line) {
                block = c.allocated ? core.ledger.Allocate(size, file, line) : nullptr;
                return block;
            }));
        EXPECT_CALL(files, Read(_, _, _, _)).Times(0);
        if (c.allocated) {
            EXPECT_CALL(files, Read(invalid, ::testing::Eq(::testing::ByRef(block)), 0u, NotNull()))
                .WillOnce(Return(false));
        }
        EXPECT_CALL(files, Close(_)).Times(0);
        EXPECT_CALL(files, Close(invalid)).WillOnce(Return(false));
        Load(rig, "missing");
        EXPECT_CALL(core, GetEntityObject(_)).Times(0);
        rig->Execute(16);
        rig->Execute(16);
        EXPECT_EQ(render.calls.size(), cameras) << label;
        ::testing::Mock::VerifyAndClearExpectations(&files);
        ::testing::Mock::VerifyAndClearExpectations(&core);
    }
}

TEST_F(LoadTrackTest, SecondLoadFreesTheFirstArrayOnceBeforeOpening) {
    content.assign(48, '\0');
    Load(rig, "first");
    const void* first = trackKeys;
    ASSERT_TRUE(TrackKeysLive());
    {
        InSequence order;
        EXPECT_CALL(core, Free(const_cast<void*>(first))).WillOnce(Invoke([this](void* block) {
            core.ledger.Free(block);
        }));
        EXPECT_CALL(files, Open(StrEq("resource\\animation\\second.cam"), _, _, _)).WillOnce(Return(kHandle));
    }
    Load(rig, "second");
    EXPECT_TRUE(TrackKeysLive());
}

TEST_F(LoadTrackTest, ShortReadLeavesZerosInTheUndeliveredKeys) {
    SetKeys({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    readLimit = 30;
    // Stale bytes in the memory the ledger hands out must not show through.
    EXPECT_CALL(core, Allocate(48u, _, _))
        .WillOnce(Invoke([this](uint32_t size, const char* file, int32_t line) {
            void* block = core.ledger.Allocate(size, file, line);
            std::memset(block, 0x7F, size);
            trackKeys = static_cast<const CameraKey*>(block);
            return block;
        }));
    Load(rig, "t");
    ASSERT_TRUE(TrackKeysLive());
    EXPECT_EQ(trackKeys[0].az, 6.0f);
    EXPECT_EQ(trackKeys[1].y, 0.0f);
    EXPECT_EQ(trackKeys[1].az, 0.0f);
}

TEST_F(LoadTrackTest, PathTexts) {
    const std::string longest(232, 'n');
    const std::string folder = kTrackFolder;
    const std::string extension = kTrackExtension;
    struct Case {
        std::string name;
        std::string path;
        size_t length;
    } cases[] = {
        {"orbit", folder + "orbit" + extension, 28},
        {"", folder + extension, 23},
        {longest, folder + longest + extension, 255},
        {"Sub/Dir\\Mixed Case", folder + "Sub/Dir\\Mixed Case" + extension, 41},
        {"a..b", folder + "a..b" + extension, 27},
        {"./x", folder + "./x" + extension, 26},
    };
    for (const auto& c : cases) {
        opened.clear();
        Load(rig, c.name.c_str());
        ASSERT_EQ(opened.size(), 1u) << c.name;
        EXPECT_EQ(opened[0], c.path);
        // The folder and the extension as the host's files are named: 19 and 4 characters.
        EXPECT_EQ(opened[0].size(), c.length) << opened[0];
        EXPECT_EQ(opened[0].rfind("resource\\animation\\", 0), 0u) << opened[0];
    }
}

// A name that would leave the track folder opens nothing, and the old track is gone all the
// same; every other name opens the folder's file of that name.
TEST_F(LoadTrackTest, NamesThatLeaveTheFolderAreRefusedAfterReleasingTheOldTrack) {
    struct Case {
        std::string name;
        bool accepted;
    } cases[] = {
        {"..\\secret", false},
        {"../secret", false},
        {"a\\..\\..\\b", false},
        {"a/../b", false},
        {"..", false},
        {"a/..", false},
        {"sub\\..", false},
        {"\\absolute", false},
        {"/etc/passwd", false},
        {"\\\\host\\share", false},
        {std::string(233, 'n'), false},
        // A letter and a colon name a drive: the letters' bounds.
        {"C:\\x", false},
        {"c:x", false},
        {"A:", false},
        {"a:", false},
        {"Z:orbit", false},
        {"z:", false},
        {"@:", true},
        {"[:", true},
        {"`:", true},
        {"{:", true},
        {"1:", true},
        {"ab:c", true},
        // Dots that are not a parent folder.
        {"x./take", true},
        {".x/take", true},
        {"...", true},
        {"a..b", true},
        {"./x", true},
        {"orbit", true},
        {"sub\\dir/orbit", true},
        {std::string(232, 'a'), true},
    };
    content.assign(48, '\0');
    for (const auto& c : cases) {
        Load(rig, "good");
        ASSERT_TRUE(TrackKeysLive());
        opened.clear();
        Load(rig, c.name);
        if (c.accepted) {
            ASSERT_EQ(opened.size(), 1u) << c.name;
            EXPECT_EQ(opened[0], std::string(kTrackFolder) + c.name + kTrackExtension);
        } else {
            EXPECT_TRUE(opened.empty()) << c.name;
            EXPECT_FALSE(TrackKeysLive()) << c.name;
        }
    }
}

}  // namespace
