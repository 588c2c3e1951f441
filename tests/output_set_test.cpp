// Outputs of one run: told apart from the inputs and from each other by identity, replaced
// together or not at all; and an output whose write failed is never renamed over its target.
#include "tools/io/output_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "records/scene.h"
#include "tests/gltf_builder.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/formats/scene_file.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void Plant(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct ApartCase {
    const char* label;
    // Makes files in the folder and gives the inputs and outputs; false: cannot apply here.
    std::function<bool(const fs::path&, std::vector<tools::NamedPath>*, std::vector<tools::NamedPath>*)>
        arrange;
    const char* refusal;  // nullptr: accepted
};

TEST(OutputsApart, SameFilesAreFoundHoweverTheirPathsAreSpelt) {
    const ApartCase cases[] = {
        {"different files",
         [](const fs::path& f, auto* in, auto* out) {
             Plant(f / "a", "a");
             *in = {{"the track", (f / "a").string()}};
             *out = {{"-o", (f / "b").string()}, {"--scene", (f / "c").string()}};
             return true;
         },
         nullptr},
        {"an output spelt as its input",
         [](const fs::path& f, auto* in, auto* out) {
             Plant(f / "a", "a");
             *in = {{"the track", (f / "a").string()}};
             *out = {{"-o", (f / "a").string()}};
             return true;
         },
         "-o"},
        {"an output through ./ and ../",
         [](const fs::path& f, auto* in, auto* out) {
             Plant(f / "a", "a");
             fs::create_directories(f / "sub");
             *in = {{"the track", (f / "a").string()}};
             *out = {{"-o", (f / "sub" / ".." / "." / "a").string()}};
             return true;
         },
         "is the same file as the track"},
        {"two outputs not yet there, spelt apart",
         [](const fs::path& f, auto* in, auto* out) {
             *in = {};
             *out = {{"--svg", (f / "x").string()}, {"--html", (f / "." / "x").string()}};
             return true;
         },
         "are the same file"},
        {"standard output twice",
         [](const fs::path&, auto* in, auto* out) {
             *in = {};
             *out = {{"-o", "-"}, {"--svg", "-"}};
             return true;
         },
         "are the same file"},
#ifndef _WIN32
        {"an output that links to the input",
         [](const fs::path& f, auto* in, auto* out) {
             Plant(f / "a", "a");
             fs::create_symlink("a", f / "link");
             *in = {{"the track", (f / "a").string()}};
             *out = {{"-o", (f / "link").string()}};
             return true;
         },
         "is the same file as the track"},
        {"a hard link to the input",
         [](const fs::path& f, auto* in, auto* out) {
             Plant(f / "a", "a");
             fs::create_hard_link(f / "a", f / "hard");
             *in = {{"the track", (f / "a").string()}};
             *out = {{"-o", (f / "hard").string()}};
             return true;
         },
         "is the same file as the track"},
        {"a dangling link and the file it names, both outputs",
         [](const fs::path& f, auto* in, auto* out) {
             fs::create_symlink("later", f / "dangling");
             *in = {};
             *out = {{"-o", (f / "dangling").string()}, {"--scene", (f / "later").string()}};
             return true;
         },
         "are the same file"},
        {"/dev/null twice",
         [](const fs::path&, auto* in, auto* out) {
             *in = {};
             *out = {{"--svg", "/dev/null"}, {"--html", "/dev/null"}};
             return true;
         },
         nullptr},
#endif
    };
    for (const ApartCase& c : cases) {
        TempFolder folder;
        std::vector<tools::NamedPath> inputs, outputs;
        if (!c.arrange(folder.path(), &inputs, &outputs)) {
            continue;
        }
        std::string error;
        const bool apart = tools::CheckOutputsApart(inputs, outputs, &error);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(apart) << c.label << ": " << error;
        } else {
            EXPECT_FALSE(apart) << c.label;
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.label << " gave: " << error;
        }
    }
}

TEST(OutputSetTest, AllOutputsAreReplacedTogether) {
    TempFolder folder;
    Plant(folder.path() / "a", "old a");
    tools::OutputSet set;
    std::string error;
    tools::OutputFile* a = set.Open((folder.path() / "a").string(), &error);
    tools::OutputFile* b = set.Open((folder.path() / "b").string(), &error);
    ASSERT_TRUE(a != nullptr && b != nullptr) << error;
    ASSERT_TRUE(a->Write("new a", &error) && b->Write("new b", &error)) << error;
    EXPECT_EQ(ReadAll(folder.path() / "a"), "old a");
    ASSERT_TRUE(set.Commit(&error)) << error;
    EXPECT_EQ(ReadAll(folder.path() / "a"), "new a");
    EXPECT_EQ(ReadAll(folder.path() / "b"), "new b");
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"a", "b", "resource"}));
}

// The second replacement fails (its target became a folder): the first is put back.
TEST(OutputSetTest, AReplacementThatFailsPutsBackTheOnesBefore) {
    TempFolder folder;
    Plant(folder.path() / "a", "old a");
    tools::OutputSet set;
    std::string error;
    tools::OutputFile* a = set.Open((folder.path() / "a").string(), &error);
    tools::OutputFile* fresh = set.Open((folder.path() / "fresh").string(), &error);
    tools::OutputFile* b = set.Open((folder.path() / "b").string(), &error);
    ASSERT_TRUE(a != nullptr && fresh != nullptr && b != nullptr) << error;
    ASSERT_TRUE(a->Write("new a", &error) && fresh->Write("new", &error) && b->Write("new b", &error))
        << error;
    fs::create_directories(folder.path() / "b" / "in the way");
    EXPECT_FALSE(set.Commit(&error));
    EXPECT_NE(error.find("cannot write " + (folder.path() / "b").string()), std::string::npos) << error;
    EXPECT_EQ(ReadAll(folder.path() / "a"), "old a");
    EXPECT_FALSE(fs::exists(folder.path() / "fresh"));
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"a", "b", "resource"}));
}

// The system's own ways of keeping a file, except those a row makes fail as a file system without
// hard links, or one out of inodes or space, does.
class KeeperFailing : public tools::FileKeeper {
public:
    KeeperFailing(const char* linkFailure, const char* copyFailure)
        : linkFailure_(linkFailure), copyFailure_(copyFailure) {}
    bool Link(const std::string& file, const std::string& backup, std::string* reason) override {
        if (linkFailure_ != nullptr) {
            *reason = linkFailure_;
            return false;
        }
        return FileKeeper::Link(file, backup, reason);
    }
    bool Copy(const std::string& file, const std::string& backup, std::string* reason) override {
        ++copies;
        if (copyFailure_ != nullptr) {
            *reason = copyFailure_;
            return false;
        }
        return FileKeeper::Copy(file, backup, reason);
    }
    int copies = 0;

private:
    const char* linkFailure_;
    const char* copyFailure_;
};

struct KeepingCase {
    const char* label;
    const char* linkFailure;  // nullptr: links are made
    const char* copyFailure;  // nullptr: copies are made
    bool laterReplacementFails;
    bool committed;
    const char* message;  // in the error, when not committed
};

// Three outputs: "a" replaces an earlier file, "fresh" is new, "b" replaces an earlier file and,
// in some rows, has become a folder by the time it is replaced. However the old files are kept,
// a failed set leaves every earlier file as it was, with its permissions.
TEST(OutputSetTest, AnEarlierFileIsKeptUntilTheWholeSetIsInPlace) {
    const KeepingCase cases[] = {
        {"linked, all replaced", nullptr, nullptr, false, true, ""},
        {"linked, the last fails", nullptr, nullptr, true, false, "cannot write"},
        {"no links here, copied, all replaced", "Operation not permitted", nullptr, false, true, ""},
        {"no links here, copied, the last fails", "Operation not permitted", nullptr, true, false,
         "cannot write"},
        {"out of links, copied, the last fails", "Too many links", nullptr, true, false, "cannot write"},
        {"neither linked nor copied", "Operation not permitted", "No space left on device", false, false,
         "neither linked (Operation not permitted) nor copied (No space left on device) aside, so nothing "
         "was replaced"},
        {"neither linked nor copied, the last would fail", "No space left on device",
         "No space left on device", true, false, "so nothing was replaced"},
    };
    for (const KeepingCase& c : cases) {
        TempFolder folder;
        const fs::path a = folder.path() / "a";
        const fs::path b = folder.path() / "b";
        Plant(a, "old a");
        Plant(b, "old b");
#ifndef _WIN32
        // Group-writable, which a usual umask would take from a new file.
        fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                               fs::perms::group_write);
#endif
        const fs::perms before = fs::status(a).permissions();
        KeeperFailing keeper(c.linkFailure, c.copyFailure);
        tools::OutputSet set(keeper);
        std::string error;
        tools::OutputFile* outA = set.Open(a.string(), &error);
        tools::OutputFile* fresh = set.Open((folder.path() / "fresh").string(), &error);
        tools::OutputFile* outB = set.Open(b.string(), &error);
        if (c.laterReplacementFails) {
            fs::remove(b);
            fs::create_directories(b / "in the way");
        }
        ASSERT_TRUE(outA != nullptr && fresh != nullptr && outB != nullptr) << c.label << ": " << error;
        ASSERT_TRUE(outA->Write("new a", &error) && fresh->Write("new", &error) &&
                    outB->Write("new b", &error))
            << c.label << ": " << error;
        const bool committed = set.Commit(&error);
        EXPECT_EQ(committed, c.committed) << c.label << ": " << error;
        // A copy for each earlier file (the folder in b's place is none), until one cannot be made.
        const int earlierFiles = c.laterReplacementFails ? 1 : 2;
        EXPECT_EQ(keeper.copies, c.linkFailure == nullptr   ? 0
                                 : c.copyFailure != nullptr ? 1
                                                            : earlierFiles)
            << c.label;
        if (committed) {
            EXPECT_EQ(ReadAll(a), "new a") << c.label;
            EXPECT_EQ(ReadAll(b), "new b") << c.label;
            EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"a", "b", "fresh", "resource"}))
                << c.label;
            continue;
        }
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << " gave: " << error;
        EXPECT_EQ(ReadAll(a), "old a") << c.label;
        EXPECT_EQ(fs::status(a).permissions(), before) << c.label;
        if (!c.laterReplacementFails) {
            EXPECT_EQ(ReadAll(b), "old b") << c.label;
        }
        // Nothing new, no temporary and no kept copy is left.
        EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"a", "b", "resource"})) << c.label;
    }
}

TEST(OutputSetTest, NamesUpToTheLongestAFolderHoldsAreWritten) {
#ifdef _WIN32
    // Windows paths stop at 260 characters, folders and all.
    const size_t lengths[] = {100};
#else
    const size_t lengths[] = {200, 239, 240, 251, 255};
#endif
    for (size_t length : lengths) {
        TempFolder folder;
        const fs::path path = folder.path() / std::string(length, 'n');
        std::string error;
        tools::OutputFile file;
        ASSERT_TRUE(file.Open(path.string(), &error)) << length << ": " << error;
        ASSERT_TRUE(file.Write("keys", &error) && file.Commit(&error)) << length << ": " << error;
        EXPECT_EQ(ReadAll(path), "keys") << length;
    }
}

#ifndef _WIN32
// A file-size limit makes a write fail halfway: the partial temporary is dropped then, so a later
// Commit fails and the old file stays whole.
TEST(OutputSetTest, AWriteThatFailsHalfwayIsNeverCommitted) {
    TempFolder folder;
    const fs::path target = folder.path() / "track.cam";
    Plant(target, "old");
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    void (*previous)(int) = std::signal(SIGXFSZ, SIG_IGN);
    tools::OutputFile file;
    std::string error;
    ASSERT_TRUE(file.Open(target.string(), &error)) << error;
    struct rlimit limited = saved;
    limited.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = file.Write(std::string(4096, 'k'), &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    std::string commitError;
    EXPECT_FALSE(file.Commit(&commitError));
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(Entries(folder.path()), (std::vector<std::string>{"resource", "track.cam"}));
}
#endif

struct SceneLengthCase {
    const char* label;
    float seconds;  // the animation's length
    int exit;
    const char* message;
};

// A scene plays its track once; from-gltf refuses one that would ask for more frames than a scene
// may have, before a key is made, and leaves the earlier track and scene as they were.
TEST(FromGltfScene, OneLongerThanAScenePlaysIsRefusedBeforeAnythingIsWritten) {
    constexpr char kMostFrames[] = "a scene plays at most 100000000 frames of 33 ms (3300000 s)";
    const SceneLengthCase cases[] = {
        {"a second", 1.0f, kExitOk, ""},
        // 3,300,000 s is 100,000,000 frames; the next length a float time can give is a quarter
        // of a second, 3.75 keys, longer.
        {"a quarter second past the most frames", 3300000.25f, kExitBadInput, kMostFrames},
        {"longer still", 5000000.0f, kExitBadInput, kMostFrames},
        {"longer than a track holds", 7000000.0f, kExitBadInput, kMostFrames},
    };
    for (const SceneLengthCase& c : cases) {
        TempFolder folder;
        gltf_test::RawGltf shot = gltf_test::CameraShot();
        std::memcpy(&shot.bin[4], &c.seconds, sizeof(float));
        shot.json["accessors"][0]["max"] = nlohmann::json::array({c.seconds});
        tools::FromGltfOptions options;
        options.input = shot.Write(folder.path() / "shot.glb");
        options.camera = "Cam";
        options.output = (folder.path() / "out.cam").string();
        options.scene = (folder.path() / "out.json").string();
        folder.WriteFile("out.cam", "an earlier track");
        folder.WriteFile("out.json", "an earlier scene");
        const std::string track = gltf_test::Checksum(options.output);
        const std::string scene = gltf_test::Checksum(options.scene);
        const std::vector<std::string> before = Entries(folder.path());
        std::ostringstream messages;
        EXPECT_EQ(tools::FromGltfCommand(options, messages), c.exit) << c.label << ": " << messages.str();
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        if (c.exit != kExitOk) {
            EXPECT_EQ(gltf_test::Checksum(options.output), track) << c.label;
            EXPECT_EQ(gltf_test::Checksum(options.scene), scene) << c.label;
            EXPECT_EQ(Entries(folder.path()), before) << c.label;
            continue;
        }
        records::Scene written;
        std::string error;
        ASSERT_TRUE(tools::ReadSceneFile(options.scene, &written, &error)) << c.label << ": " << error;
        // Sixteen keys, a pass of one second: thirty frames of 33 ms.
        EXPECT_EQ(written.frames, 30u) << c.label;
    }
}

}  // namespace
