// The platform layer on its own: whole files read or refused by what they are, new files made
// exclusively and renamed over others in one step, names of one file told apart from two files,
// folders of a path and words for the shell, as each system has them.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/whole_file.h"
#include "tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The stream is binary so that the bytes compare exactly, with no line ends translated on Windows.
// A file that cannot be opened gives an empty string, so a match against non-empty text also shows
// that the file is there.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The size limit is inclusive: the 12-byte file is read under a limit of 12 and refused under 11,
// and that refusal reports the actual size, 12. A folder is refused by its kind and a missing name
// by the system's error code, so a caller can word each refusal differently.
TEST(WholeFile, ReadsARegularFileAndRefusesTheRestByWhatTheyAre) {
    TempFolder folder;
    folder.WriteFile("keys.cam", "twelve bytes");
    fs::create_directories(folder.path() / "sub");
    using Stage = platform::ReadFailure::Stage;
    // The last three columns are what the failure record must hold. Where a field does not apply
    // to a row, kOther or 0 stands for its untouched value, also after a successful read.
    const struct {
        const char* name;
        uint64_t largest;
        Stage stage;
        platform::FileKind kind;
        int code;
        uint64_t size;
    } cases[] = {
        {"keys.cam", 12, Stage::kNone, platform::FileKind::kOther, 0, 0},
        {"keys.cam", 11, Stage::kTooLarge, platform::FileKind::kOther, 0, 12},
        {"sub", 100, Stage::kNotAFile, platform::FileKind::kFolder, 0, 0},
        {"missing.cam", 100, Stage::kOpen, platform::FileKind::kOther, ENOENT, 0},
    };
    for (const auto& c : cases) {
        std::string bytes;
        // Made anew for each row, so that a field set by an earlier refusal cannot satisfy or
        // spoil a later row.
        platform::ReadFailure failure;
        const bool read =
            platform::ReadWholeFile((folder.path() / c.name).string(), c.largest, &bytes, &failure);
        EXPECT_EQ(read, c.stage == Stage::kNone) << c.name << " " << c.largest;
        EXPECT_EQ(failure.stage, c.stage) << c.name << " " << c.largest;
        EXPECT_EQ(failure.kind, c.kind) << c.name;
        EXPECT_EQ(failure.code, c.code) << c.name;
        EXPECT_EQ(failure.size, c.size) << c.name;
        if (read) {
            EXPECT_EQ(bytes, "twelve bytes");
        }
    }
}

// The file holds 10 bytes throughout; only the size passed to ReadAll varies, which stands in for
// a file that changed after its size was taken. Expecting 12 gives the 10 bytes there are and
// succeeds. Expecting 8 fails as kGrew instead of handing back the first 8 bytes as if they were
// the whole file.
TEST(WholeFile, AnOpenFileReadsFewerBytesWhenItShrankAndFailsWhenItGrew) {
    TempFolder folder;
    folder.WriteFile("track.cam", "0123456789");
    const std::string path = (folder.path() / "track.cam").string();
    const struct {
        uint64_t expected;
        bool read;
        std::string bytes;
    } cases[] = {
        {10, true, "0123456789"},
        {12, true, "0123456789"},
        {8, false, ""},
    };
    for (const auto& c : cases) {
        // Opened again for each row, so that each read starts at the first byte and not where the
        // last one ended.
        platform::InputFile file;
        int code = 0;
        ASSERT_TRUE(file.Open(path, &code)) << code;
        EXPECT_EQ(file.status().kind, platform::FileKind::kRegular);
        EXPECT_EQ(file.status().size, 10u);
        std::string bytes;
        platform::ReadFailure failure;
        EXPECT_EQ(file.ReadAll(c.expected, &bytes, &failure), c.read) << c.expected;
        if (c.read) {
            EXPECT_EQ(bytes, c.bytes);
        } else {
            EXPECT_EQ(failure.stage, platform::ReadFailure::Stage::kGrew);
        }
    }
}

// Follows the steps of a save in order: create a temporary, write, sync, close, rename. The target
// must read "old" until the rename and "new" after it.
TEST(Files, ANewFileIsNeverOneThatExistsAndReplacesTheTargetWhole) {
    TempFolder folder;
    folder.WriteFile("track.cam", "old");
    const std::string target = (folder.path() / "track.cam").string();
    const std::string temporary = (folder.path() / ".track.cam.new").string();
    // Cleared first, so that an EEXIST left by some earlier call cannot pass for the one expected
    // here.
    errno = 0;
    EXPECT_LT(platform::CreateExclusive(target, 0644), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Contents(target), "old");

    // The temporary lies in the target's own folder, because a rename can replace a file in one
    // step only within one file system.
    const int descriptor = platform::CreateExclusive(temporary, 0644);
    ASSERT_GE(descriptor, 0);
    EXPECT_EQ(platform::WriteSome(descriptor, "new", 3), 3);
    // The sync needs the open descriptor, so it comes before the close; the rename waits for both,
    // so that the target's name is given only to finished contents.
    EXPECT_EQ(platform::SyncFile(descriptor), 0);
    EXPECT_EQ(platform::CloseFile(descriptor), 0);
    std::string reason;
    ASSERT_TRUE(platform::RenameOver(temporary, target, &reason)) << reason;
    EXPECT_EQ(Contents(target), "new");
    EXPECT_FALSE(fs::exists(temporary));
    // The first rename took the temporary's name away, so the same call now has no source and must
    // fail with a reason.
    EXPECT_FALSE(platform::RenameOver(temporary, target, &reason));
    EXPECT_FALSE(reason.empty());
}

// Three ways of asking about a path must agree on whether something is there. For a missing name
// both status records must still say kOther, even though the calls returned false.
TEST(Files, TheWatchAndTheSaveSeeAFileFolderOrNothing) {
    TempFolder folder;
    folder.WriteFile("track.cam", "keys");
    const struct {
        const char* name;
        bool found;
        platform::FileKind kind;
        uint64_t size;
    } cases[] = {
        {"track.cam", true, platform::FileKind::kRegular, 4},
        {".", true, platform::FileKind::kFolder, 0},
        {"missing.cam", false, platform::FileKind::kOther, 0},
    };
    for (const auto& c : cases) {
        const std::string path = (folder.path() / c.name).string();
        platform::FileStatus stamp;
        platform::FileStatus name;
        EXPECT_EQ(platform::StampOf(path, &stamp), c.found) << c.name;
        EXPECT_EQ(platform::LinkStatusOf(path, &name), c.found) << c.name;
        EXPECT_EQ(platform::PathExists(path), c.found) << c.name;
        EXPECT_EQ(stamp.kind, c.kind) << c.name;
        EXPECT_EQ(name.kind, c.kind) << c.name;
        // Size and time are compared for the regular file only, since the size given for a folder
        // depends on the file system.
        if (c.kind == platform::FileKind::kRegular) {
            EXPECT_EQ(stamp.size, c.size);
            EXPECT_EQ(name.size, c.size);
            EXPECT_NE(stamp.modified, 0);
            // The path is no link, so asking about the name and asking about the file must give
            // the same time, in the same unit.
            EXPECT_EQ(stamp.modified, name.modified);
            EXPECT_FALSE(name.readOnly);
        }
    }
}

// Keys are only compared with each other, never with a fixed text, so their form may change as
// long as one file gives one key and two files give two.
TEST(Links, NamesOfOneFileShareAKeyAndTwoFilesDoNot) {
    TempFolder folder;
    folder.WriteFile("a.cam", "a");
    folder.WriteFile("b.cam", "b");
    const fs::path a = folder.path() / "a.cam";
    // Starts as true, so that the check below proves the call itself sets it to false for a
    // regular file.
    bool device = true;
    const std::string key = platform::SameFileKey(a.string(), &device);
    EXPECT_FALSE(device);
    EXPECT_EQ(platform::SameFileKey((folder.path() / "." / "a.cam").string(), &device), key);
    EXPECT_NE(platform::SameFileKey((folder.path() / "b.cam").string(), &device), key);
    // A file yet to be made, by its folder and name.
    const std::string fresh = platform::SameFileKey((folder.path() / "c.cam").string(), &device);
    EXPECT_EQ(platform::SameFileKey((folder.path() / "." / "c.cam").string(), &device), fresh);
    EXPECT_NE(fresh, key);
    std::string target;
    int code = 0;
    ASSERT_TRUE(platform::FollowLinks(a.string(), &target, &code));
    EXPECT_EQ(target, a.string());
#ifndef _WIN32
    // Where links are followed: a link and a hard link name the file they lead to.
    fs::create_symlink("a.cam", folder.path() / "link.cam");
    fs::create_hard_link(a, folder.path() / "hard.cam");
    EXPECT_EQ(platform::SameFileKey((folder.path() / "link.cam").string(), &device), key);
    EXPECT_EQ(platform::SameFileKey((folder.path() / "hard.cam").string(), &device), key);
    // The link holds the relative name "a.cam", which counts from the link's own folder: the
    // result must be the full path there, not the bare name.
    ASSERT_TRUE(platform::FollowLinks((folder.path() / "link.cam").string(), &target, &code));
    EXPECT_EQ(target, (folder.path() / "a.cam").string());
    platform::FileStatus status;
    // LinkStatusOf describes the link itself, while StatusOf below describes the file it leads to.
    ASSERT_TRUE(platform::LinkStatusOf((folder.path() / "link.cam").string(), &status));
    EXPECT_EQ(status.kind, platform::FileKind::kLink);
    ASSERT_TRUE(platform::StatusOf((folder.path() / "link.cam").string(), &status));
    EXPECT_EQ(status.kind, platform::FileKind::kRegular);
#endif
}

TEST(Paths, TheFolderOfAPathStopsAtTheSystemsSeparators) {
    // A bare name gives "." and a file in the root gives "/", so the result is never empty and can
    // be opened as a folder. The rows with forward slashes hold on both systems; only the
    // backslash differs.
    const struct {
        std::string path;
        std::string folder;
    } cases[] = {
        {"shot.cam", "."},
        {"/shot.cam", "/"},
        {"shots/shot.cam", "shots"},
        {"/data/shots/shot.cam", "/data/shots"},
#ifdef _WIN32
        {"shots\\shot.cam", "shots"},
        {"c:\\shots\\take 2\\shot.cam", "c:\\shots\\take 2"},
#else
        // A backslash is a character of a name here.
        {"shots\\shot.cam", "."},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::FolderOfPath(c.path), c.folder) << c.path;
    }
}

// Inside POSIX single quotes a backslash and a $ stand for themselves, but a single quote cannot
// appear. So it's becomes 'it', then \' outside the quotes, then 's', which the shell joins into
// one word. An empty word still needs its pair of quotes, or it would vanish from the command
// line.
TEST(Console, AWordForTheShellIsQuotedUnlessEveryCharacterIsSafe) {
    const struct {
        std::string word;
        std::string shown;
    } cases[] = {
        {"shot.json", "shot.json"},
        {"/data/shots/take_2-final.json", "/data/shots/take_2-final.json"},
#ifdef _WIN32
        {"c:\\shots\\shot.json", "c:\\shots\\shot.json"},
        {"my shots", "\"my shots\""},
        {"", "\"\""},
#else
        {"my shots", "'my shots'"},
        {"it's", "'it'\\''s'"},
        {"a\\b", "'a\\b'"},
        {"$HOME", "'$HOME'"},
        {"", "''"},
#endif
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::ShellWord(c.word), c.shown) << c.word;
    }
}

}  // namespace
