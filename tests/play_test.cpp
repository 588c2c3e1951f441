#include "devhost/play.h"

#include <gtest/gtest.h>

#include "devhost/module_loader.h"
#include "devhost/scene.h"
#include "tests/temp_folder.h"

namespace {

TEST(SceneFile, ReadsEveryKey) {
    devhost::Scene scene;
    std::string error;
    ASSERT_TRUE(devhost::ParseScene(R"({"track": "dolly", "frames": 7, "frame_ms": 16, "act_type": "gov",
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
    EXPECT_EQ(scene.world[13], 5.0f);
    ASSERT_EQ(scene.locators.size(), 1u);
    EXPECT_EQ(scene.locators[0].local[14], 3.0f);
}

TEST(SceneFile, EveryKeyIsOptional) {
    devhost::Scene scene;
    std::string error;
    ASSERT_TRUE(devhost::ParseScene("{}", &scene, &error));
    EXPECT_EQ(scene.track, "orbit");
    EXPECT_EQ(scene.frames, 150u);
    EXPECT_EQ(scene.frameMs, 33u);
    EXPECT_FALSE(scene.actType.has_value());
}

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
    };
    for (const auto& c : cases) {
        devhost::Scene scene;
        std::string error;
        EXPECT_FALSE(devhost::ParseScene(c.text, &scene, &error)) << c.text;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.text << " gave: " << error;
    }
}

TEST(SceneFile, LocatorsMustNameExistingBones) {
    devhost::Scene scene;
    std::string error;
    scene.locators.push_back({"fall", 1, devhost::kIdentityMatrix});
    EXPECT_FALSE(devhost::CheckScene(scene, &error));
    EXPECT_NE(error.find("model.locators[0].bone"), std::string::npos);
    scene.bones.resize(2, devhost::kIdentityMatrix);
    EXPECT_TRUE(devhost::CheckScene(scene, &error));
}

TEST(Rows, CsvAndJsonLinesReadBackExactly) {
    devhost::FrameRecord frame;
    frame.frame = 3;
    frame.timeMs = 99;
    EXPECT_EQ(devhost::CsvRow(frame), "3,99,,,,,,,,,");
    EXPECT_EQ(devhost::JsonLine(frame, false), "{\"frame\": 3, \"time_ms\": 99, \"camera\": null}");
    frame.camera = std::array<Vector3, 3>{Vector3{0.1f, -2.5f, 1e-7f}, Vector3{1, 2, 3}, Vector3{0, 1, 0}};
    EXPECT_EQ(devhost::CsvRow(frame), "3,99,0.100000001,-2.5,1.00000001e-07,1,2,3,0,1,0");
    EXPECT_EQ(std::stof(devhost::FloatText(0.1f)), 0.1f);
    EXPECT_EQ(devhost::JsonLine(frame, true).find("\"attached\": [null, null]") != std::string::npos, true);
}

TEST(PlayScene, KnownTrackAndMatrixGiveKnownRows) {
    TempFolder folder;
    folder.WriteTrack("fixed", {{1, 2, 3, 0, 0, 0}, {1, 2, 3, 0, 0, 0}});
    devhost::Scene scene;
    scene.track = "fixed";
    scene.frames = 3;
    scene.frameMs = 10;
    scene.actType = "sit";
    scene.world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1};
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, 0) << result.message;
    ASSERT_EQ(result.frames.size(), 3u);
    EXPECT_EQ(devhost::CsvRow(result.frames[2]).substr(0, 26), "3,30,9,3.20000005,3,9,3.20");
    EXPECT_TRUE(result.liveBlocks.empty());
}

TEST(PlayScene, MissingServiceFailsWithTheRaisedText) {
    devhost::Scene scene;
    scene.services["coll"] = false;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.message, "fatal: \"No service: collide\"");
    EXPECT_TRUE(result.frames.empty());
    EXPECT_TRUE(result.liveBlocks.empty());
}

TEST(PlayScene, MissingModuleIsReported) {
    devhost::Scene scene;
    devhost::PlayOptions options;
    options.modulePath = "/nonexistent/shotrig.so";
    options.resourceRoot = SHOTRIG_SOURCE_DIR;
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.message.find("cannot load"), std::string::npos);
}

TEST(PlayScene, MissingTrackPlacesNoCamera) {
    TempFolder folder;
    devhost::Scene scene;
    scene.track = "absent";
    scene.frames = 2;
    devhost::PlayOptions options;
    options.modulePath = devhost::DefaultModulePath();
    options.resourceRoot = folder.root();
    const devhost::PlayResult result = devhost::PlayScene(scene, options);
    ASSERT_EQ(result.status, 0);
    EXPECT_FALSE(result.frames[0].camera.has_value());
    EXPECT_EQ(devhost::CsvRow(result.frames[1]), "2,66,,,,,,,,,");
}

}  // namespace
