/*
 * Checks how a scene's JSON text is parsed, validated and written back, how played frames become
 * CSV and JSON lines, and how PlayScene carries a scene through the module. Parser tests match
 * parts of the error text, so key paths, line numbers and wording are a contract here. Play tests
 * hand PlayScene a scene, a module path and a resource root, often a TempFolder holding a track,
 * then read the status, message and frames from the result. Scenes, folders and results are local
 * to a test, so no order between tests matters. The final tests compare the no-camera hint with
 * real plays and check a bounded sample store.
 */
#include "devhost/play.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "devhost/module_loader.h"
#include "devhost/scene_builder.h"
#include "tests/temp_folder.h"
#include "tools/formats/rows.h"
#include "tools/formats/scene_file.h"
#include "tools/formats/thinned_samples.h"
#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace {

TEST(SceneFile, ReadsEveryKey) {
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(R"({"track": "dolly", "frames": 7, "frame_ms": 16, "act_type": "gov",
        "realize": true, "services": {"coll": false},
        "model": {"world": [1,0,0,0, 0,1,0,0, 0,0,1,0, 4,5,6,1], "bones": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]],
                  "locators": [{"name": "fall", "bone": 0, "local": [1,0,0,0, 0,1,0,0, 0,0,1,0, 1,2,3,1]}]}})",
                                  &scene, &error))
        << error;
    EXPECT_EQ(scene.track, "dolly");
    EXPECT_EQ(scene.frames, 7u);
    EXPECT_EQ(scene.frameMs, 16u);
    EXPECT_EQ(scene.actType, std::optional<std::string>("gov"));
    EXPECT_TRUE(scene.realize);
    EXPECT_FALSE(scene.services.at("coll"));
    // The sixteen numbers keep the order of the text, so the translation 4, 5, 6 lands at indices
    // 12 to 14 and index 13 holds 5.
    EXPECT_EQ(scene.world[13], 5.0f);
    ASSERT_EQ(scene.locators.size(), 1u);
    EXPECT_EQ(scene.locators[0].local[14], 3.0f);
}

// Pins the defaults a scene file may rely on: leaving out a key keeps the value the scene was
// constructed with. An act type that is not given stays unset, which differs from one given as an
// empty text.
TEST(SceneFile, EveryKeyIsOptional) {
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene("{}", &scene, &error));
    EXPECT_EQ(scene.track, "orbit");
    EXPECT_EQ(scene.frames, 150u);
    EXPECT_EQ(scene.frameMs, 33u);
    EXPECT_FALSE(scene.actType.has_value());
}

// Each text is refused by one rule of the parser. 1e39 is a valid JSON number but lies above the
// largest float, about 3.4e38. 4294967295 would fit 32 unsigned bits, so it is the limit of
// 100000000 that refuses it. The field of view must lie strictly between 0 and pi: both 0 and
// 3.141592653589793 fail.
TEST(SceneFile, BadFilesNameTheKeyAndLine) {
    struct Case {
        const char* text;
        const char* expected;
    } cases[] = {
        {"{\n  \"frames\": -3\n}", "key \"frames\" (line 2)"},
        {"{\n\n \"frame_ms\": \"fast\"}", "key \"frame_ms\" (line 3)"},
        {"{\"track\": 5}", "key \"track\" (line 1)"},
        {"{\"fram\": 5}", "key \"fram\" (line 1): unknown key"},
        {"{\"model\": {\"world\": [1, 2, 3]}}", "key \"model.world\""},
        {"{\"model\": {\"bones\": [[1]]}}", "key \"model.bones[0]\""},
        {"{\"model\": {\"locators\": [{\"bone\": 0}]}}", "key \"model.locators[0]\""},
        {"{\"model\": {\"locators\": [{\"name\": \"fall\", \"bone\": -1}]}}",
         "key \"model.locators[0].bone\""},
        {"{\"services\": {\"coll\": 1}}", "key \"services.coll\""},
        {"{\"realize\": \"yes\"}", "key \"realize\""},
        {"{\"model\": {\"world\": [1e39,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1]}}", "does not fit a 32-bit float"},
        {"{\"frames\": 5,", "not valid JSON"},
        {"[1, 2]", "a scene is a JSON object"},
        // Nested keys and array elements name their own line.
        {"{\n \"model\": {\n  \"world\": [1, 2]\n }\n}", "key \"model.world\" (line 3)"},
        {"{\"model\": {\"bones\": [\n [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],\n [1]\n]}}",
         "key \"model.bones[1]\" (line 3)"},
        {"{\"model\": {\"locators\": [\n {\"name\": \"fall\",\n  \"bone\": -1}]}}",
         "key \"model.locators[0].bone\" (line 3)"},
        {"{\"services\": {\n\n \"coll\": 1}}", "key \"services.coll\" (line 3)"},
        {"{\"model\": {\"bones\": [[1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1],\n\"x\"]}}",
         "key \"model.bones[1]\" (line 2)"},
        // A text holding what looks like a key does not move the line.
        {"{\"track\": \"\\\"frames\\\"\",\n \"frames\": true}", "key \"frames\" (line 2)"},
        // A key given twice, also spelt with an escape, is refused where it stands again.
        {"{\"track\": \"a\",\n \"track\": \"b\"}", "key \"track\" (line 2): given twice"},
        {"{\"track\": \"a\", \"tr\\u0061ck\": \"b\"}", "key \"track\" (line 1): given twice"},
        {"{\"model\": {\"locators\": [{\"name\": \"a\",\n \"name\": \"b\"}]}}",
         "key \"model.locators[0].name\" (line 2): given twice"},
        // The frame count takes the range of shotrig-play's flag, which the message names.
        {"{\"frames\": 100000001}", "key \"frames\" (line 1): expected a whole number from 0 to 100000000"},
        {"{\"frames\": 4294967295}", "from 0 to 100000000"},
        {"{\"from_gltf\": \"shot.glb\"}", "key \"from_gltf\" (line 1): expected an object"},
        {"{\"from_gltf\": {\"file\": \"shot.glb\"}}",
         "key \"from_gltf\" (line 1): needs a file and a camera"},
        {"{\"from_gltf\": {\"camera\": \"Cam\"}}", "needs a file and a camera"},
        {"{\"from_gltf\": {\"file\": \"shot.glb\",\n \"camera\": 3}}", "key \"from_gltf.camera\" (line 2)"},
        {"{\"from_gltf\": {\"file\": \"a\", \"camera\": \"b\", \"scale\": \"2\"}}",
         "key \"from_gltf.scale\" (line 1): unknown key"},
        {"{\"yfov\": 0}", "key \"yfov\" (line 1): expected the vertical field of view in radians"},
        {"{\"yfov\": 3.1415927}", "key \"yfov\" (line 1)"},
        {"{\"yfov\": 3.141592653589793}", "key \"yfov\" (line 1)"},
        {"{\"yfov\": \"40\"}", "key \"yfov\" (line 1)"},
    };
    for (const auto& c : cases) {
        // A fresh scene and error for each case, so that a message left by the case before cannot
        // satisfy this one.
        records::Scene scene;
        std::string error;
        EXPECT_FALSE(tools::ParseScene(c.text, &scene, &error)) << c.text;
        // Only a part of the message is compared, so a case may leave out the line or the reason
        // when another case already pins it.
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

// A text nested far deeper than a scene is refused at the key where it goes wrong, at the cost
// of one pass: noting a path of every depth at every depth took gigabytes for 40,000 levels.
TEST(SceneFile, TextsNestedFarTooDeepAreRefusedByTheirKey) {
    const size_t depth = 200000;
    // The text is an owning std::string because it is put together at run time; a plain pointer
    // into the temporary would dangle once the table is built.
    const struct {
        std::string text;
        const char* expected;
    } cases[] = {
        {"{\"model\": {\"motion\": " + std::string(depth, '[') + std::string(depth, ']') + "}}",
         "key \"model.motion\" (line 1)"},
        {"{\"services\": {\"a\": " +
             [&] {
                 // Builds {"a": {"a": ... 1}}, with one closing brace for every opening one. The
                 // JSON itself is thus well formed, and the refusal comes from finding an object
                 // at services.a where true or false belongs.
                 std::string nest;
                 for (size_t level = 0; level < depth; ++level) {
                     nest += "{\"a\": ";
                 }
                 return nest + "1" + std::string(depth, '}');
             }() +
             "}}",
         "key \"services.a\" (line 1): expected true or false"},
    };
    for (const auto& c : cases) {
        records::Scene scene;
        std::string error;
        EXPECT_FALSE(tools::ParseScene(c.text, &scene, &error));
        // Prints the error alone, unlike the other tables: the second nest by itself is 1,400,001
        // characters long, six to open a level, one to close it, and the 1.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    }
}

// The rule against repeated keys applies within one object. The two locators each have a "name",
// which is allowed, and neither needs a "bone". The frame count is the highest accepted one;
// 100000001 is refused in the table of bad files.
TEST(SceneFile, SameKeyInTwoObjectsIsNoRepeat) {
    records::Scene scene;
    std::string error;
    EXPECT_TRUE(tools::ParseScene(R"({"model": {"locators": [{"name": "fall"}, {"name": "sabel"}]},
        "frames": 100000000})",
                                  &scene, &error))
        << error;
    EXPECT_EQ(scene.frames, records::kMostSceneFrames);
}

// Errors from reading a file start with its path, then give the parser's own message or the reason
// it could not be read. The folder case needs the "resource" folder to be there already, since
// this test writes only the two JSON files.
TEST(SceneFile, FilesThatCannotBeReadAreNamed) {
    TempFolder folder;
    folder.WriteFile("good.json", "{\"frames\": 4}");
    folder.WriteFile("bad.json", "{\"frames\": -4}");
    const struct {
        std::string path;
        const char* expected;
    } cases[] = {
        {(folder.path() / "resource").string(), "resource: is a folder, not a scene file"},
        {(folder.path() / "none.json").string(), "none.json: cannot open: "},
        {(folder.path() / "bad.json").string(), "bad.json: key \"frames\" (line 1)"},
    };
    for (const auto& c : cases) {
        records::Scene scene;
        std::string error;
        EXPECT_FALSE(tools::ReadSceneFile(c.path, &scene, &error)) << c.path;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.path << " gave: " << error;
    }
    records::Scene scene;
    std::string error;
    // A readable file in the same folder must pass, which shows that the refusals above come from
    // the files and not from the way the paths are built.
    EXPECT_TRUE(tools::ReadSceneFile((folder.path() / "good.json").string(), &scene, &error)) << error;
    EXPECT_EQ(scene.frames, 4u);
}

// Matrices compared bit for bit, so -0 and the smallest floats count.
bool SameBits(const records::Matrix16& left, const records::Matrix16& right) {
    // Comparing floats with == would take -0 and 0 for equal and hide a sign lost in the text.
    // Both sides have the same array type, so the size of the left one covers both.
    return std::memcmp(left.data(), right.data(), sizeof(float) * left.size()) == 0;
}

// What the writer writes, the reader reads back as the same scene, whatever it holds.
TEST(SceneFile, WrittenScenesReadBackAsTheSame) {
    records::Scene plain;
    records::Scene full;
    // Holds a two-byte UTF-8 letter, quotes, a backslash and a closing script tag, so the writer's
    // escaping has to be undone exactly by the parser.
    full.track = "caf\xc3\xa9 \"quoted\" \\ </script>";
    full.frames = records::kMostSceneFrames;
    full.frameMs = 0xFFFFFFFFu;
    // Set but empty: it must come back as an empty text and not as an absent act type.
    full.actType = "";
    full.realize = true;
    full.services = {{"coll", false}, {"dx8render", true}};
    // Floats at the edges of the format: a negative zero, a subnormal (1e-38 is below the smallest
    // normal float, about 1.18e-38), the largest finite float and the smallest subnormal with a
    // minus sign. Too few digits in the text would change their bits.
    full.world = {0.1f, -0.0f, 1e-38f, 3.4028235e38f, -1.4e-45f, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 1};
    full.bones = {records::kIdentityMatrix, full.world};
    // The locator's bone 1 refers to the second of the two bones above. The newline inside the
    // other name has to be escaped, as a JSON text cannot hold a raw one.
    full.locators = {{"fall", 1, full.world}, {"sa\nbel", 0, records::kIdentityMatrix}};
    // Forty degrees in radians. It is compared for equality below, so the writer must give enough
    // digits to restore the very same number.
    full.yfov = 0.6981317007977318;
    records::Scene worldOnly;
    worldOnly.actType = "sit";
    worldOnly.world[12] = 2.5f;
    for (const records::Scene& written : {plain, full, worldOnly}) {
        const std::string text = tools::SceneText(written);
        records::Scene read;
        // The scene read into starts with a bone of its own. For the full scene exactly two bones
        // are expected, so a parser that appended to the list instead of replacing it would end
        // with three and fail.
        read.bones = {records::kIdentityMatrix};
        std::string error;
        ASSERT_TRUE(tools::ParseScene(text, &read, &error)) << error << "\n" << text;
        EXPECT_EQ(read.track, written.track) << text;
        EXPECT_EQ(read.frames, written.frames);
        EXPECT_EQ(read.frameMs, written.frameMs);
        EXPECT_EQ(read.actType, written.actType);
        EXPECT_EQ(read.realize, written.realize);
        EXPECT_EQ(read.services, written.services);
        EXPECT_EQ(read.yfov, written.yfov) << text;
        EXPECT_TRUE(SameBits(read.world, written.world)) << text;
        // When the written scene has no bones, the comparison is skipped, because the bone put
        // into the read scene beforehand may still be there.
        if (!written.bones.empty()) {
            ASSERT_EQ(read.bones.size(), written.bones.size()) << text;
            for (size_t index = 0; index < written.bones.size(); ++index) {
                EXPECT_TRUE(SameBits(read.bones[index], written.bones[index])) << index;
            }
        }
        ASSERT_EQ(read.locators.size(), written.locators.size()) << text;
        for (size_t index = 0; index < written.locators.size(); ++index) {
            EXPECT_EQ(read.locators[index].name, written.locators[index].name);
            EXPECT_EQ(read.locators[index].bone, written.locators[index].bone);
            EXPECT_TRUE(SameBits(read.locators[index].local, written.locators[index].local)) << index;
        }
    }
}

// CheckScene compares a locator's bone with the bones the scene has, which takes the whole scene.
// The parser refuses by itself only what is wrong without that, such as -1. Bone 1 fails at first
// and passes once there are two bones, with indices 0 and 1.
TEST(SceneFile, LocatorsMustNameExistingBones) {
    records::Scene scene;
    std::string error;
    scene.locators.push_back({"fall", 1, records::kIdentityMatrix});
    EXPECT_FALSE(devhost::CheckScene(scene, &error));
    EXPECT_NE(error.find("model.locators[0].bone"), std::string::npos);
    scene.bones.resize(2, records::kIdentityMatrix);
    EXPECT_TRUE(devhost::CheckScene(scene, &error));
}

TEST(Rows, CsvAndJsonLinesReadBackExactly) {
    records::FrameRecord frame;
    frame.frame = 3;
    frame.timeMs = 99;
    // A frame without a camera keeps all eleven columns: the number and the time, then nine empty
    // fields for eye, target and up. Readers can therefore count on the same width in every row.
    EXPECT_EQ(rows::CsvRow(frame), "3,99,,,,,,,,,");
    EXPECT_EQ(rows::JsonLine(frame, false), "{\"frame\": 3, \"time_ms\": 99, \"camera\": null}");
    frame.camera = std::array<Vector3, 3>{Vector3{0.1f, -2.5f, 1e-7f}, Vector3{1, 2, 3}, Vector3{0, 1, 0}};
    // Nine significant digits are enough to restore any 32-bit float, which is why 0.1f appears as
    // 0.100000001. Numbers that need fewer, such as -2.5, are written short.
    EXPECT_EQ(rows::CsvRow(frame), "3,99,0.100000001,-2.5,1.00000001e-07,1,2,3,0,1,0");
    EXPECT_EQ(std::stof(tools::FloatText(0.1f)), 0.1f);
    // The second argument adds the attached matrices to the line. The list has a fixed two places,
    // and a place without a matrix is null.
    EXPECT_EQ(rows::JsonLine(frame, true).find("\"attached\": [null, null]") != std::string::npos, true);
}

TEST(PlayScene, KnownTrackAndMatrixGiveKnownRows) {
    TempFolder folder;
    // Two equal keys keep the pose still, so the expected row does not depend on where the clock
    // stands between them.
    folder.WriteTrack("fixed", {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    records::Scene scene;
    scene.track = "fixed";
    scene.frames = 3;
    scene.frameMs = 10;
    scene.actType = "sit";
    scene.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    ASSERT_EQ(result.frames.size(), 3u);
    // Frames count from 1, so the third is at 3 * 10 = 30 ms. The key's x of 1 is mirrored to -1
    // and moved by the world's 10, giving 9. Its y of 2 plus the sitting eye height of 1.2 gives
    // 3.2, printed as 3.20000005. The prefix of 26 characters ends inside the target's y.
    EXPECT_EQ(rows::CsvRow(result.frames[2]).substr(0, 26), "3,30,9,3.20000005,3,9,3.20");
    EXPECT_TRUE(result.liveBlocks.empty());
}

// A service set to false is withheld from the module, which then raises an error. The raised text
// must arrive quoted in the message, and even this early end must leave no frames and no live
// blocks.
TEST(PlayScene, MissingServiceFailsWithTheRaisedText) {
    records::Scene scene;
    scene.services["coll"] = false;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    EXPECT_EQ(result.status, devhost::PlayStatus::kModuleFailed);
    EXPECT_EQ(result.message, "fatal: \"No service: collide\"");
    EXPECT_TRUE(result.frames.empty());
    EXPECT_TRUE(result.liveBlocks.empty());
}

TEST(PlayScene, MissingModuleIsReported) {
    records::Scene scene;
    devhost::PlayOptions options;
    options.modulePath = "/nonexistent/shotrig.so";
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    // The status is the same as for an error raised by the module, so only the message tells a
    // failed load from a failed run.
    EXPECT_EQ(result.status, devhost::PlayStatus::kModuleFailed);
    EXPECT_NE(result.message.find("cannot load"), std::string::npos);
}

// A track that does not exist is no failure: the frames are played and recorded, only without a
// camera. The second frame stands at 66 ms because the default frame time is 33 ms.
TEST(PlayScene, MissingTrackPlacesNoCamera) {
    TempFolder folder;
    records::Scene scene;
    scene.track = "absent";
    scene.frames = 2;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed);
    EXPECT_FALSE(result.frames[0].camera.has_value());
    EXPECT_EQ(rows::CsvRow(result.frames[1]), "2,66,,,,,,,,,");
}

// The attached models' matrices stand under the locator they belong to, also when the
// first of them could not be made.
TEST(PlayScene, AttachedMatricesStandUnderTheirOwnModel) {
    TempFolder folder;
    folder.WriteTrack("still", {{0, 0, 3, 0, 0, 0}, {0, 0, 3, 0, 0, 0}});
    records::Scene scene;
    scene.track = "still";
    scene.frames = 2;
    scene.realize = true;
    records::Matrix16 fall = records::kIdentityMatrix, sabel = records::kIdentityMatrix;
    fall[12] = 1;
    sabel[12] = 2;
    // The scene lists "sabel" first, yet the checks below expect "fall" in place 0 and "sabel" in
    // place 1. The places belong to the names and not to the order in the scene.
    scene.locators = {{"sabel", 0, sabel}, {"fall", 0, fall}};
    // The host's allocations: the model, the character, the rig, its keys, then the module's
    // model for "fall" (5) and the one for "sabel" (6).
    const struct {
        // The number of the allocation that is made to fail, counted from 1; 0 lets all succeed.
        // The cases depend on the order of allocations described above, so one more allocation
        // before the models shifts 5 and 6.
        uint64_t failAllocation;
        bool fallMade;
        bool sabelMade;
    } cases[] = {{0, true, true}, {5, false, true}, {6, true, false}};
    for (const auto& c : cases) {
        devhost::PlayOptions options;
        options.modulePath = devhost::DefaultModulePath();
        options.resourceRoot = folder.root();
        options.failAllocation = c.failAllocation;
        const devhost::PlayResult result = devhost::PlayScene(scene, options);
        // Failing to make one attached model does not end the play; it only leaves that model's
        // place without a matrix.
        ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
        const records::FrameRecord& last = result.frames.back();
        ASSERT_EQ(last.attached[0].has_value(), c.fallMade) << c.failAllocation;
        ASSERT_EQ(last.attached[1].has_value(), c.sabelMade) << c.failAllocation;
        // The mirror of x: the locator's translation x comes out negated.
        if (c.fallMade) {
            EXPECT_EQ((*last.attached[0])[12], -1.0f) << c.failAllocation;
        }
        if (c.sabelMade) {
            EXPECT_EQ((*last.attached[1])[12], -2.0f) << c.failAllocation;
        }
        const std::string line = rows::JsonLine(last, true);
        // With "fall" made, the list opens directly with a matrix. Without it, a null must hold
        // the first place, or the matrix of "sabel" would slide under the wrong name.
        EXPECT_NE(line.find(c.fallMade ? "\"attached\": [[" : "\"attached\": [null, ["), std::string::npos)
            << line;
    }
}

// Frames reach the sink as they are played; a sink that cannot take one stops the play.
TEST(PlayScene, FramesAreHandedOnAsTheyArePlayed) {
    TempFolder folder;
    folder.WriteTrack("line", {{0, 0, 0, 0, 0, 0}, {15, 0, 0, 0, 0, 0}});
    records::Scene scene;
    scene.track = "line";
    // The highest frame count allowed, so a play that ignored the sink's answer would run on for a
    // hundred million frames instead of four.
    scene.frames = records::kMostSceneFrames;
    scene.frameMs = 100;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    std::vector<uint64_t> seen;
    const devhost::PlayResult result =
        devhost::PlayScene(scene, options, [&](const records::FrameRecord& frame) {
            seen.push_back(frame.frame);
            EXPECT_TRUE(frame.camera.has_value());
            // The size is taken after the push: frames 1 to 3 return true, and the fourth makes it
            // 4 < 4, which is false and stops the play.
            return seen.size() < 4;
        });
    EXPECT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    EXPECT_EQ(seen, (std::vector<uint64_t>{1, 2, 3, 4}));
    // The frame at which the sink said stop is counted as played. Ending this way is still
    // kPlayed, and the frames are not also collected in the result when a sink takes them.
    EXPECT_EQ(result.framesPlayed, 4u);
    EXPECT_TRUE(result.frames.empty());
    EXPECT_TRUE(result.anyCamera);
}

TEST(NoCameraHint, NamesWhatTheHostFinds) {
    TempFolder folder;
    // One byte short of a whole key of 24 bytes.
    folder.WriteFile("resource/animation/short.cam", std::string(23, 'k'));
    std::filesystem::create_directories(folder.path() / "resource" / "animation" / "folder.cam");
    {
        // Sparse: the size is what the host reads, the disk holds next to nothing.
        folder.WriteFile("resource/animation/huge.cam", "");
        // 2^31 is 2147483648, one more than a signed 32-bit number can hold. The empty file has to
        // be written first, because resize_file only works on one that exists.
        std::filesystem::resize_file(folder.path() / "resource" / "animation" / "huge.cam",
                                     uint64_t{1} << 31);
    }
    const struct {
        std::string track;
        const char* expected;
    } cases[] = {
        {"absent", "there is no track \"absent\": "},
        {"short", "holds no whole key: 23 bytes, a key has 24"},
        {"folder", "is not a file"},
        {"huge", "is 2147483648 bytes; the host reads a track's size as a signed 32-bit number"},
        {"../outside", "leaves the track folder"},
        {std::string(233, 'n'), "is too long"},
    };
    for (const auto& c : cases) {
        records::Scene scene;
        scene.track = c.track;
        const std::string hint = devhost::ExplainNoCamera(scene, folder.root());
        // Only the first 20 characters of the track are printed, which keeps the name of 233
        // characters from flooding the output.
        EXPECT_NE(hint.find(c.expected), std::string::npos) << c.track.substr(0, 20) << " gave: " << hint;
    }
    // Each of them plays without a camera: the hint is given exactly when it is needed.
    for (const auto& c : cases) {
        records::Scene scene;
        scene.track = c.track;
        scene.frames = 2;
        devhost::PlayOptions options;
        options.modulePath = devhost::DefaultModulePath();
        options.resourceRoot = folder.root();
        const devhost::PlayResult result = devhost::PlayScene(scene, options);
        EXPECT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
        // Playing the same tracks ties the hint to the host: should the host begin to accept one
        // of them, this fails even though the hint's text is unchanged.
        EXPECT_FALSE(result.anyCamera) << c.track.substr(0, 20);
    }
}

TEST(ThinnedSamples, KeepAnEvenBoundedSpreadEndingWithTheLast) {
    constexpr size_t kCapacity = 16;
    // Covers no sample, a single one, the counts just around the capacity of 16, one past its
    // double, and long runs.
    for (const uint64_t count : {0ull, 1ull, 2ull, 15ull, 16ull, 17ull, 33ull, 1000ull, 123457ull}) {
        tools::ThinnedSamples<uint64_t> samples(kCapacity);
        for (uint64_t index = 0; index < count; ++index) {
            // Each sample is its own index, so the kept values show directly which positions
            // survived and how far apart they are.
            samples.Add(index);
        }
        const std::vector<uint64_t> kept = samples.Samples();
        if (count == 0) {
            EXPECT_TRUE(kept.empty());
            // The checks below use the first and last element, which an empty vector does not
            // have.
            continue;
        }
        // At most the store and the last sample; at least half the store once it was full.
        EXPECT_LE(kept.size(), kCapacity + 1) << count;
        // The minimum matters for short runs: of 2 samples both must be kept, while from 8 on at
        // least 8 are required. Together with the upper bound, 1000 samples leave a stride between
        // 63 and 166.
        EXPECT_GE(kept.size(), std::min<uint64_t>(count, kCapacity / 2)) << count;
        EXPECT_EQ(kept.front(), 0u) << count;
        EXPECT_EQ(kept.back(), count - 1) << count;
        // Evenly spread: every gap but the one to the last sample is the stride.
        for (size_t index = 1; index + 1 < kept.size(); ++index) {
            EXPECT_EQ(kept[index] - kept[index - 1], samples.stride()) << count << " at " << index;
        }
        // The last gap may be shorter than the stride but not longer. With a single sample, size -
        // 2 wraps around as an unsigned number and the added 1 brings it back to index 0, so the
        // sample is compared with itself and the gap is 0.
        EXPECT_LE(kept.back() - kept[kept.size() - 2 + (kept.size() == 1)], samples.stride()) << count;
    }
}

}  // namespace
