/*
 * Checks atomic file writing against a real temporary folder, both as a streamed Open, Write and
 * Commit and as the single call WriteFileAtomically. The tests read the target back and often list
 * its folder too, where a forgotten temporary shows up as an extra entry. They cover success,
 * abandonment, failure, names already taken and, outside Windows, permissions, links, devices,
 * FIFOs and death by signal.
 */
#include "tools/io/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/sysmacros.h>
#endif

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// Binary mode keeps line ends as written. A missing file reads as empty, so callers expect some
// definite text.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Creates or truncates the file. The stream closes on return, so the text is in place for the next
// step.
void Plant(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Directory order is unspecified, hence the sort. Names with a leading dot are listed too, which
// is what exposes temporaries.
std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

#ifndef _WIN32
// A device of our own where we may make one, so a faulty writer replaces only a test's node, never
// the machine's. Without the right to make nodes the faulty writer cannot replace /dev's either.
std::string Device(const fs::path& folder, const char* name, unsigned minor) {
    const fs::path own = folder / name;
    if (mknod(own.c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0) {
        return own.string();
    }
    return std::string("/dev/") + name;
}
#endif

class OutputFileTest : public ::testing::Test {
protected:
    // Outputs get a subfolder of their own, so listings of out_ do not show the helper files that
    // tests keep beside it in temp_.
    OutputFileTest() : out_(temp_.path() / "out") { fs::create_directories(out_); }
    // Must stay declared before out_, whose initialiser uses it.
    TempFolder temp_;
    fs::path out_;
};

TEST_F(OutputFileTest, WritesStreamedPiecesAndLeavesOnlyTheTarget) {
    Plant(out_ / "rows.csv", "old");
    tools::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open((out_ / "rows.csv").string(), &error)) << error;
    for (const char* piece : {"a,b\n", "1,2\n", "3,4\n"}) {
        ASSERT_TRUE(file.Write(piece, &error)) << error;
    }
    // Until the commit a reader still sees the old file whole.
    EXPECT_EQ(ReadAll(out_ / "rows.csv"), "old");
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(ReadAll(out_ / "rows.csv"), "a,b\n1,2\n3,4\n");
    EXPECT_EQ(Entries(out_), std::vector<std::string>{"rows.csv"});
}

TEST_F(OutputFileTest, DestroyedWithoutCommitKeepsTheOldFileAndRemovesTheTemporary) {
    Plant(out_ / "track.cam", "old");
    {
        // Lives in an inner scope so that its destructor has run before the checks that follow.
        tools::OutputFile file;
        std::string error;
        ASSERT_TRUE(file.Open((out_ / "track.cam").string(), &error)) << error;
        ASSERT_TRUE(file.Write("half", &error)) << error;
        ASSERT_FALSE(file.temporaryPath().empty());
        EXPECT_TRUE(fs::exists(file.temporaryPath()));
    }
    EXPECT_EQ(ReadAll(out_ / "track.cam"), "old");
    EXPECT_EQ(Entries(out_), std::vector<std::string>{"track.cam"});
}

TEST_F(OutputFileTest, FailuresNameThePathAndTheSystemsReason) {
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {(out_ / "no_such_folder" / "x.csv").string(), "No such file or directory"},
        {out_.string(), "Is a directory"},
    };
#ifndef _WIN32
    const fs::path devices = temp_.path() / "devices";
    fs::create_directories(devices);
    // The full device can be opened, but a write to it fails for lack of space, which exercises an
    // error after a successful open.
    cases.push_back({Device(devices, "full", 7), "No space left on device"});
#endif
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(tools::WriteFileAtomically(c.path, std::string(1 << 16, 'x'), &error)) << c.path;
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
    EXPECT_TRUE(Entries(out_).empty());
#ifndef _WIN32
    // Relies on the device being the last case: the failed write must not have replaced the node
    // with a regular file.
    EXPECT_TRUE(fs::is_character_file(cases.back().path));
#endif
}

TEST_F(OutputFileTest, PlantedFilesAtATemporarysNameAreNeverOverwritten) {
    const fs::path target = out_ / "out.csv";
    Plant(out_ / ".out.csv.taken.tmp", "planted");
    Plant(temp_.path() / "victim", "victim");
    std::vector<std::string> expected = {".out.csv.taken.tmp", "out.csv"};
#ifdef _WIN32
    // No symbolic links for everyone here: a second planted file stands in.
    Plant(out_ / ".out.csv.link.tmp", "planted");
#else
    // The link leads out of out_, so a writer that opened the temporary through it would change
    // the victim's text, which is compared below.
    fs::create_symlink(temp_.path() / "victim", out_ / ".out.csv.link.tmp");
#endif
    // Goes to the front because Entries sorts, and "link" comes before "taken".
    expected.insert(expected.begin(), ".out.csv.link.tmp");
    const char* tails[] = {"taken", "link", "free"};
    // Attempt 0 gives "taken", 1 gives "link", and 2 or more gives "free". The cap keeps the index
    // inside the array however often the file retries.
    tools::OutputFile file([&](int attempt) { return std::string(tails[std::min(attempt, 2)]); });
    std::string error;
    ASSERT_TRUE(file.Open(target.string(), &error)) << error;
    EXPECT_EQ(fs::path(file.temporaryPath()).filename(), ".out.csv.free.tmp");
    ASSERT_TRUE(file.Write("new", &error) && file.Commit(&error)) << error;
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(ReadAll(out_ / ".out.csv.taken.tmp"), "planted");
    EXPECT_EQ(ReadAll(temp_.path() / "victim"), "victim");
    EXPECT_EQ(Entries(out_), expected);
}

#ifndef _WIN32

TEST_F(OutputFileTest, ReplacedFileKeepsItsPermissions) {
    const fs::path target = out_ / "private.cam";
    Plant(target, "old");
    // Narrower than the 0644 a new file gets under the common umask of 022, so a replacement with
    // default permissions would show.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    std::string error;
    ASSERT_TRUE(tools::WriteFileAtomically(target.string(), "new", &error)) << error;
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(OutputFileTest, SymbolicLinksStayAndTheFileTheyNameIsReplaced) {
    fs::create_directories(out_ / "real");
    Plant(out_ / "real" / "a.csv", "old");
    struct Case {
        const char* link;
        const char* pointsAt;
        const char* replaced;
    } cases[] = {
        {"relative", "real/a.csv", "real/a.csv"},
        {"chained", "relative", "real/a.csv"},
        {"dangling", "real/new.csv", "real/new.csv"},
    };
    // Order matters: "chained" points at the link made in the turn before. Targets are relative to
    // the link's own folder, and the content names the link, so a write that did nothing cannot
    // pass on the previous text.
    for (const Case& c : cases) {
        fs::create_symlink(c.pointsAt, out_ / c.link);
        std::string error;
        const std::string content = std::string("through ") + c.link;
        ASSERT_TRUE(tools::WriteFileAtomically((out_ / c.link).string(), content, &error)) << error;
        // symlink_status looks at the link itself, where status would follow it to the file.
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(out_ / c.link))) << c.link;
        EXPECT_EQ(fs::read_symlink(out_ / c.link).string(), c.pointsAt);
        EXPECT_EQ(ReadAll(out_ / c.replaced), content);
    }
    EXPECT_EQ(Entries(out_ / "real"), (std::vector<std::string>{"a.csv", "new.csv"}));
}

TEST_F(OutputFileTest, DevicesAndFifosAreWrittenInPlace) {
    std::string error;
    const std::string null = Device(temp_.path(), "null", 3);
    EXPECT_TRUE(tools::WriteFileAtomically(null, "gone", &error)) << error;
    EXPECT_TRUE(fs::is_character_file(null));

    const fs::path fifo = out_ / "pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer of our own keeps the reader from blocking; closing it ends the reader even when the
    // FIFO was wrongly replaced and never written.
    const int keeper = ::open(fifo.c_str(), O_RDWR);
    ASSERT_GE(keeper, 0);
    const int readEnd = ::open(fifo.c_str(), O_RDONLY);
    ASSERT_GE(readEnd, 0);
    // More than a Linux pipe holds by default (65536 bytes), so the write can finish only while
    // the thread drains the other end.
    const std::string content(200000, 'k');
    std::string received;
    std::thread reader([&] {
        char buffer[4096];
        ssize_t got;
        // read returns 0 only once no write end is open, so the loop lasts until keeper is closed.
        while ((got = ::read(readEnd, buffer, sizeof(buffer))) > 0) {
            received.append(buffer, static_cast<size_t>(got));
        }
    });
    // The result is checked only after the join: leaving the test early would destroy a joinable
    // thread and terminate the program.
    const bool written = tools::WriteFileAtomically(fifo.string(), content, &error);
    ::close(keeper);
    // Joining before keeper is closed would wait forever, and readEnd must stay open until the
    // thread is done with it.
    reader.join();
    ::close(readEnd);
    EXPECT_TRUE(written) << error;
    EXPECT_EQ(received, content);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(Entries(out_), std::vector<std::string>{"pipe"});
}

// Runs in the forked child and never returns to the test.
void OpenWriteAndRaise(const std::string& path, int signal) {
    tools::OutputFile file;
    std::string error;
    if (file.Open(path, &error) && file.Write("partial", &error)) {
        std::raise(signal);
    }
    // Reached when opening or writing failed or the signal did not kill the process; exit code 0
    // then fails the expectation. _Exit runs no destructors.
    std::_Exit(0);
}

TEST_F(OutputFileTest, InterruptedProgramLeavesNoTemporary) {
    // Forked, not re-run: the child must write into this test's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    const fs::path target = out_ / "rows.csv";
    Plant(target, "old");
    for (int signal : {SIGINT, SIGTERM}) {
        // The child must die of the signal itself, so a handler that cleans up and then exits
        // normally would not pass.
        EXPECT_EXIT(OpenWriteAndRaise(target.string(), signal), ::testing::KilledBySignal(signal), "");
        EXPECT_EQ(ReadAll(target), "old");
        EXPECT_EQ(Entries(out_), std::vector<std::string>{"rows.csv"}) << "signal " << signal;
    }
}

#endif

}  // namespace
