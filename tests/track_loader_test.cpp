#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "module/class_descriptor_base.h"
#include "shotrig/shotrig.h"
#include "tests/host_doubles.h"

using ::testing::_;
using ::testing::InSequence;
using ::testing::Invoke;
using ::testing::NotNull;
using ::testing::Return;
using ::testing::StrEq;

namespace {

FileHandle const kHandle = reinterpret_cast<FileHandle>(0x40);

class LoadTrackTest : public HostDoublesTest {
protected:
    LoadTrackTest() {
        rig = static_cast<Shotrig*>(ClassListHead->CreateInstance());
        ClassListHead->ClearReferences();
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
    ~LoadTrackTest() override { rig->Destroy(1); }

    void SetKeys(const std::vector<CameraKey>& keys) {
        content.assign(reinterpret_cast<const char*>(keys.data()),
                       reinterpret_cast<const char*>(keys.data()) + keys.size() * sizeof(CameraKey));
    }

    Shotrig* rig = nullptr;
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
    rig->LoadTrack("orbit");
    EXPECT_EQ(rig->keyCount, 2);
    EXPECT_NE(rig->keys, nullptr);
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
        rig->LoadTrack("t");
        EXPECT_EQ(rig->keyCount, c.keys) << c.size;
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
    rig->LoadTrack("t");
    ASSERT_EQ(rig->keyCount, 2);
    const float expected[2][6] = {{1.0f, -2.0f, 0.5f, 3.0f, -0.25f, 100.0f},
                                  {10.0f, -5.0f, 0.25f, -0.0f, 3.14159274f, 3.40282347e38f}};
    for (int key = 0; key < 2; ++key) {
        const CameraKey& loaded = rig->keys[key];
        const float fields[6] = {loaded.x, loaded.y, loaded.z, loaded.ax, loaded.ay, loaded.az};
        for (int field = 0; field < 6; ++field) {
            EXPECT_EQ(std::memcmp(&fields[field], &expected[key][field], sizeof(float)), 0)
                << "key " << key << " field " << field << ": " << fields[field];
        }
    }
}

TEST_F(LoadTrackTest, FailedAllocationReadsNothingAndClosesOnce) {
    content.assign(48, '\0');
    EXPECT_CALL(core, Allocate(48u, _, _)).WillOnce(Return(nullptr));
    EXPECT_CALL(files, Read(_, _, _, _)).Times(0);
    EXPECT_CALL(files, Close(kHandle)).Times(1);
    rig->LoadTrack("t");
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(rig->keyCount, 2);
}

TEST_F(LoadTrackTest, SecondLoadFreesTheFirstArrayOnceBeforeOpening) {
    content.assign(48, '\0');
    rig->LoadTrack("first");
    CameraKey* first = rig->keys;
    ASSERT_NE(first, nullptr);
    {
        InSequence order;
        EXPECT_CALL(core, Free(first)).WillOnce(Invoke([this](void* block) { core.ledger.Free(block); }));
        EXPECT_CALL(files, Open(StrEq("resource\\animation\\second.cam"), _, _, _)).WillOnce(Return(kHandle));
    }
    rig->LoadTrack("second");
    EXPECT_NE(rig->keys, nullptr);
}

TEST_F(LoadTrackTest, ShortReadLeavesZerosInTheUndeliveredKeys) {
    SetKeys({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    readLimit = 30;
    // Stale bytes in the memory the ledger hands out must not show through.
    EXPECT_CALL(core, Allocate(48u, _, _))
        .WillOnce(Invoke([this](uint32_t size, const char* file, int32_t line) {
            void* block = core.ledger.Allocate(size, file, line);
            std::memset(block, 0x7F, size);
            return block;
        }));
    rig->LoadTrack("t");
    ASSERT_EQ(rig->keyCount, 2);
    EXPECT_EQ(rig->keys[0].az, 6.0f);
    EXPECT_EQ(rig->keys[1].y, 0.0f);
    EXPECT_EQ(rig->keys[1].az, 0.0f);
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
        rig->LoadTrack(c.name.c_str());
        ASSERT_EQ(opened.size(), 1u) << c.name;
        EXPECT_EQ(opened[0], c.path);
        // The folder and the extension as the host's files are named: 19 and 4 characters.
        EXPECT_EQ(opened[0].size(), c.length) << opened[0];
        EXPECT_EQ(opened[0].rfind("resource\\animation\\", 0), 0u) << opened[0];
    }
}

TEST_F(LoadTrackTest, NamesThatLeaveTheFolderAreRefusedAfterReleasingTheOldTrack) {
    const char* refused[] = {"..\\secret", "../secret", "a\\..\\..\\b",   "a/../b",
                             "..",         "a/..",      "\\absolute",     "/etc/passwd",
                             "C:\\x",      "c:x",       "\\\\host\\share"};
    const std::string tooLong(233, 'n');
    content.assign(48, '\0');
    for (const char* name : refused) {
        rig->LoadTrack("good");
        ASSERT_NE(rig->keys, nullptr);
        opened.clear();
        rig->LoadTrack(name);
        EXPECT_EQ(rig->keys, nullptr) << name;
        EXPECT_EQ(rig->keyCount, 0) << name;
        EXPECT_TRUE(opened.empty()) << name;
    }
    opened.clear();
    rig->LoadTrack(tooLong.c_str());
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(rig->keys, nullptr);
    EXPECT_EQ(core.ledger.LiveCount(), 1u);
}

TEST(TrackNames, AcceptedOnlyInsideTheFolder) {
    EXPECT_TRUE(IsTrackNameAccepted("orbit"));
    EXPECT_TRUE(IsTrackNameAccepted("sub\\dir/orbit"));
    EXPECT_TRUE(IsTrackNameAccepted("..."));
    EXPECT_TRUE(IsTrackNameAccepted("ab:c"));
    EXPECT_FALSE(IsTrackNameAccepted("x:y"));
    EXPECT_TRUE(IsTrackNameAccepted(std::string(232, 'a').c_str()));
    EXPECT_FALSE(IsTrackNameAccepted(std::string(233, 'a').c_str()));
    EXPECT_FALSE(IsTrackNameAccepted(nullptr));
    EXPECT_FALSE(IsTrackNameAccepted("sub\\.."));
    EXPECT_FALSE(IsTrackNameAccepted("Z:orbit"));
}

}  // namespace
