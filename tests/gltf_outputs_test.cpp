// What from-gltf and to-gltf write, and what they leave alone when they fail: the track and the
// scene go together or not at all, an output that is a link or a device stays what it was, the
// scene written always plays, and no text a JSON writer cannot hold ends the program.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "tests/gltf_builder.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/formats/scene_file.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_track.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/sysmacros.h>
#endif

namespace {

using namespace gltf_test;

// Planted in an output before a run, so that a command which writes to that file despite failing
// shows up as changed contents.
constexpr char kEarlier[] = "an earlier track, kept whole";

// One failing run. The loop fills in options that would succeed and plants out.cam first, then
// arrange changes just the flags its case is about, so the failure has a single cause.
struct FromCase {
    const char* label;
    // Sets the flags; may plant files in the folder. Returns false to skip where it cannot apply.
    std::function<bool(tools::FromGltfOptions&, TempFolder&)> arrange;
    int exit;
    const char* message;
};

// Takes checksums and file types after arrange and before the command, then compares them after
// the failure. What must match is the state before and after, so a path that names no file still
// works as long as both readings agree.
TEST(FromGltfOutputs, AFailedRunLeavesEveryOutputAsItWas) {
    const FromCase cases[] = {
        {"a scene into a folder that does not exist",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // The folder nodir is not created, so the scene cannot be written although out.cam
             // next to it could be. The track must keep its earlier bytes even though its own path
             // is fine.
             o.scene = (f.path() / "nodir" / "s.json").string();
             return true;
         },
         kExitIoFailure, "nodir"},
        {"a track through a link, the scene failing",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             f.WriteFile("real.cam", kEarlier);
             std::error_code failure;
             // The target is relative, so it resolves beside the link, inside the temporary
             // folder. The error_code overload keeps a system that refuses links from throwing,
             // and the case is then skipped.
             fs::create_symlink("real.cam", f.path() / "link.cam", failure);
             if (failure) {
                 return false;
             }
             o.output = (f.path() / "link.cam").string();
             o.scene = (f.path() / "nodir" / "s.json").string();
             return true;
         },
         kExitIoFailure, "nodir"},
        {"an --act a scene file cannot hold",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // The hex escape ends at the i, which is no hex digit, so the string holds the one
             // byte 0xFF, a byte that does not occur in UTF-8. The message must show it as the
             // text \xFF rather than as the raw byte.
             o.act = std::string("s\xffit");
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "--act s\\xFFit"},
        {"a track name a scene file cannot hold",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             o.output = (f.path() / "resource" / "animation" / "\xff\x1b.cam").string();
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "holds bytes a UTF-8 scene file cannot name"},
#ifndef _WIN32
        {"a glTF file whose name the scene cannot record",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // Replaces the input the loop wrote with one whose name holds the byte 0xFF. Here the
             // track's name is fine, and it is the name recorded for the glTF file that makes the
             // scene impossible to write.
             o.input = CameraShot().Write(f.path() / "sh\xffot.glb");
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "sh\\xFFot.glb: the scene records the glTF file's name"},
#endif
        {"a track the host would not find (.CAM)",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             o.output = (f.path() / "resource" / "animation" / "SHOT.CAM").string();
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "ends in .cam, in lower case"},
        {"a track name longer than the host's path holds",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // 233 letters are one more than the 232 the message allows. With .cam the file name
             // is 237 bytes, still under the usual limit of 255 on Linux, so the refusal has to
             // come from the tool and not from the file system.
             o.output = (f.path() / (std::string(233, 'n') + ".cam")).string();
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "track names of 1 to 232 bytes"},
#ifndef _WIN32
        {"a track name that names a drive",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             o.output = (f.path() / "c:shot.cam").string();
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "the host refuses the track name \"c:shot\""},
        {"a track name whose backslash the host reads as a separator",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // On these systems a backslash is an ordinary character, so this is one file directly
             // in the temporary folder. The host would look for shot in a folder named sub, hence
             // the refusal.
             o.output = (f.path() / "sub\\shot.cam").string();
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "reads the \\ in the track name \"sub\\shot\" as a separator"},
#endif
        {"a scene on standard output's track",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             // A dash sends the track to standard output, which leaves no file name for the scene
             // to give as its track. The file checks after the run are skipped for this case.
             o.output = "-";
             o.scene = (f.path() / "s.json").string();
             return true;
         },
         kExitBadInput, "not standard output"},
#ifndef _WIN32
        {"a device as the track, the scene failing",
         [](tools::FromGltfOptions& o, TempFolder& f) {
             const fs::path device = f.path() / "null.cam";
             // Making a device node usually needs privileges, so a refusal skips the case. Where
             // it works, an output replaced by renaming a finished file over it would turn the
             // device into a regular file, which the type check below would catch.
             if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) {
                 return false;
             }
             o.output = device.string();
             o.scene = (f.path() / "nodir" / "s.json").string();
             return true;
         },
         kExitIoFailure, "nodir"},
#endif
    };
    for (const FromCase& c : cases) {
        TempFolder folder;
        folder.WriteFile("out.cam", kEarlier);
        tools::FromGltfOptions options;
        options.input = CameraShot().Write(folder.path() / "shot.glb");
        options.camera = "Cam";
        options.output = (folder.path() / "out.cam").string();
        // Runs after the defaults are set and before the checksums are taken, because a case may
        // change both paths and plant files that the checksums must cover.
        if (!c.arrange(options, folder)) {
            continue;
        }
        const std::string input = Checksum(options.input);
        const std::string track = Checksum(options.output);
        // symlink_status looks at the link itself. With status a link and the regular file it
        // points to would have the same type, and a link replaced by a plain file would go
        // unnoticed.
        const fs::file_type kind = fs::symlink_status(options.output).type();
        // The link case plants real.cam. Checking it separately from the output tells whether the
        // bytes behind the link were touched, even if the link itself was kept.
        const std::string real = Checksum(folder.path() / "real.cam");
        std::ostringstream messages;
        EXPECT_EQ(tools::FromGltfCommand(options, messages), c.exit) << c.label << ": " << messages.str();
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        EXPECT_EQ(Checksum(options.input), input) << c.label;
        if (options.output != "-") {
            EXPECT_EQ(fs::symlink_status(options.output).type(), kind) << c.label;
            EXPECT_EQ(Checksum(options.output), track) << c.label;
        }
        EXPECT_EQ(Checksum(folder.path() / "real.cam"), real) << c.label;
        // Nothing half-written stays beside the outputs.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
            EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
                << c.label << ": " << entry.path();
        }
    }
}

// The scene from-gltf writes names a track shotrig-play finds, with the height the host adds, and
// the command it prints reads back as the same paths in a shell.
TEST(FromGltfOutputs, TheWrittenScenePlaysAndItsCommandQuotesPaths) {
    // The root and the scene have spaces in their paths and the track has an apostrophe in its
    // name. The apostrophe is not in the two paths searched for below, so they appear in the
    // printed command with plain quotes around them.
    TempFolder folder;
    tools::FromGltfOptions options;
    options.input = CameraShot().Write(folder.path() / "shot.glb");
    options.camera = "Cam";
    options.eyeHeight = 1.2;  // the host's sitting height, given as a double
    options.output = (folder.path() / "my shots" / "resource" / "animation" / "it's.cam").string();
    options.scene = (folder.path() / "my shots" / "shot one.json").string();
    fs::create_directories(folder.path() / "my shots" / "resource" / "animation");
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
#ifdef _WIN32
    const std::string quote = "\"";
#else
    const std::string quote = "'";
#endif
    EXPECT_NE(messages.str().find("--scene " + quote + options.scene + quote), std::string::npos)
        << messages.str();
    EXPECT_NE(messages.str().find("--resources " + quote + (folder.path() / "my shots").string() + quote),
              std::string::npos)
        << messages.str();
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ReadSceneFile(options.scene, &scene, &error)) << error;
    EXPECT_EQ(scene.track, "it's");
    // No act was given, so the act type comes from the eye height: 1.2 is the height of "sit".
    // Without it the host would add another height than the one taken off the keys.
    EXPECT_EQ(scene.actType, std::optional<std::string>("sit"));
    // Three frames are enough to show that the track is found and gives a camera.
    scene.frames = 3;
    const devhost::PlayResult result = Play(scene, (folder.path() / "my shots").string());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    EXPECT_TRUE(result.anyCamera);
}

// A track written outside a resource root's track folder: the note says where shotrig-play looks.
TEST(FromGltfOutputs, ATrackOutsideTheTrackFolderIsToldWhereToGo) {
    // Three folders that come close to ROOT/resource/animation without matching it. The run still
    // succeeds, but since no root can be named, the note uses the word ROOT and no preview command
    // is printed.
    const struct {
        const char* label;
        fs::path folder;
    } cases[] = {
        {"a folder of its own", "shots"},
        {"animation, not below resource", fs::path("shots") / "animation"},
        {"resource alone", fs::path("shots") / "resource"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        tools::FromGltfOptions options;
        options.input = CameraShot().Write(folder.path() / "shot.glb");
        options.camera = "Cam";
        options.output = (folder.path() / c.folder / "walk.cam").string();
        options.scene = (folder.path() / "shot.json").string();
        fs::create_directories(folder.path() / c.folder);
        std::ostringstream messages;
        ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << c.label << ": " << messages.str();
        EXPECT_NE(messages.str().find("finds as ROOT/resource/animation/walk.cam with --resources ROOT"),
                  std::string::npos)
            << c.label << " gave: " << messages.str();
        EXPECT_EQ(messages.str().find("preview with:"), std::string::npos) << c.label;
    }
}

// One refused track. A scene text, when given, is written to s.json; otherwise the command
// receives an empty scene path.
struct ToCase {
    const char* label;
    std::vector<CameraKey> keys;
    const char* scene;  // nullptr: none
    int exit;
    const char* message;
};

TEST(ToGltfOutputs, NoNumberThatIsNotFiniteIsWritten) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // A valid second key, so that the track is not refused for having fewer than two keys before
    // its numbers are looked at.
    const CameraKey still{0, 0, 0, 0, 0, 0};
    // The last two cases start from finite keys that overflow under the model: 1e3 times 1e38 is
    // 1e41, and 3e38 times 2 is 6e38, both above the largest float, about 3.4e38. Checking the
    // keys alone would let them through.
    const ToCase cases[] = {
        {"a NaN angle", {still, {0, 0, 0, 0, nan, 0}}, nullptr, kExitBadInput, "key 1 has angle y nan"},
        {"an infinite position", {{-inf, 0, 0, 0, 0, 0}, still}, nullptr, kExitBadInput, "key 0 has x -inf"},
        {"a world scale of 1e38 under a key far out",
         {still, {1e3f, 0, 0, 0, 0, 0}},
         "{\"model\": {\"world\": [1e38,0,0,0, 0,1e38,0,0, 0,0,1e38,0, 0,0,0,1]}}",
         kExitBadInput,
         "does not fit a 32-bit float"},
        {"positions near the largest float under a model of scale 2",
         {still, {0, 3e38f, 0, 0, 0, 0}},
         "{\"model\": {\"world\": [2,0,0,0, 0,2,0,0, 0,0,2,0, 0,0,0,1]}}",
         kExitBadInput,
         "does not fit a 32-bit float"},
    };
    for (const ToCase& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "t.cam").string();
        WriteKeys(track, c.keys);
        std::string scene;
        if (c.scene != nullptr) {
            folder.WriteFile("s.json", c.scene);
            scene = (folder.path() / "s.json").string();
        }
        const std::string output = (folder.path() / "t.gltf").string();
        // The output already exists, so the check at the end covers both a partial write and a
        // deletion of the earlier file.
        folder.WriteFile("t.gltf", kEarlier);
        std::ostringstream messages;
        EXPECT_EQ(tools::ToGltfCommand({track, scene, output}, messages), c.exit) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        EXPECT_EQ(ReadText(output), kEarlier) << c.label;
    }
}

// A track's file name is any bytes (on Linux); the animation takes it as UTF-8, and a track's
// trailing bytes are told of, as to-csv does.
TEST(ToGltfOutputs, AnyNameIsWrittenAndTrailingBytesAreToldOf) {
#ifdef _WIN32
    const std::string name = "plain name";
    const std::string shown = "plain name.cam", stored = "plain name";
#else
    const std::string name = "bad\xff\x1b name";
    // The two forms differ on purpose. Messages escape both odd bytes as text, while the animation
    // name swaps the invalid 0xFF for the UTF-8 replacement character (EF BF BD) and keeps 0x1B,
    // which is valid UTF-8.
    const std::string shown = "bad\\xFF\\x1B name.cam", stored = "bad\xef\xbf\xbd\x1b name";
#endif
    for (const char* extension : {".gltf", ".glb"}) {
        TempFolder folder;
        const std::string track = (folder.path() / (name + ".cam")).string();
        std::string bytes;
        for (size_t index = 0; index < 20; ++index) {
            const CameraKey key = Swoop(index);
            bytes.append(reinterpret_cast<const char*>(&key), sizeof key);
        }
        // The four bytes of "tail" are shorter than a key, so the 20 whole keys convert and the
        // rest is reported. The exit code stays kExitOk.
        folder.WriteFile(name + ".cam", bytes + "tail");
        const std::string output = (folder.path() / (std::string("t") + extension)).string();
        std::ostringstream messages;
        ASSERT_EQ(tools::ToGltfCommand({track, "", output}, messages), kExitOk) << messages.str();
        EXPECT_NE(messages.str().find("the last 4 bytes are not a whole key"), std::string::npos)
            << messages.str();
        EXPECT_NE(messages.str().find(shown), std::string::npos) << messages.str();
        gltf::Document document;
        std::string error;
        // Loading the result again shows that the name was stored as text the reader accepts, in
        // both the text and the binary form.
        ASSERT_TRUE(gltf::LoadDocument(output, &document, &error)) << error;
        ASSERT_EQ(document.model.animations.size(), 1u);
        EXPECT_EQ(document.model.animations[0].name, stored);
    }
}

}  // namespace
