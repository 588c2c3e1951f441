// from-gltf on sound files: every interpolation and parent sampled, cameras found, warnings, the
// scene it writes, and the messages of bad input.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "tests/gltf_builder.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/gltf/gltf_track.h"

namespace {

using namespace gltf_test;

// Three turns in three seconds: the keys stay where the rig blends them the short way, and the
// module's camera turns steadily between keys.
TEST(FromGltf, ASpinningCameraPlaysTheShortWayRound) {
    const double rate = 2 * kExactPi;  // radians a second
    std::vector<float> times, rotations;
    for (size_t index = 0; index <= 45; ++index) {
        const double t = static_cast<double>(index) / 15.0;
        times.push_back(static_cast<float>(t));
        const std::vector<float> q = Floats(Quaternion({0, 1, 0}, rate * t));
        rotations.insert(rotations.end(), q.begin(), q.end());
    }
    TempFolder folder;
    tools::FromGltfOptions options;
    options.input = WriteGltf(folder.path() / "spin.gltf", {{"Cam", -1, true, {0, 1, 0}, {}, {}}},
                              {{"spin", {{0, "rotation", "LINEAR", times, rotations}}}});
    options.camera = "Cam";
    options.output = (folder.path() / "resource" / "animation" / "spin.cam").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    const std::vector<CameraKey> keys = ReadKeys(options.output);
    ASSERT_EQ(keys.size(), 46u);
    for (const CameraKey& key : keys) {
        EXPECT_GE(key.ay, -2 * kExactPi);
        EXPECT_LT(key.ay, 2 * kExactPi);
    }

    records::Scene scene;
    scene.track = "spin";
    // 100 ms is a key and a half: every other frame falls in the middle of a segment.
    scene.frameMs = 100;
    scene.frames = 29;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const double t = 0.1 * static_cast<double>(frame + 1);
        const glm::dvec3 look = Mirror(CameraRotation(0, rate * t, 0) * glm::dvec3(0, 0, -1));
        const auto& camera = *result.frames[frame].camera;
        const glm::dvec3 played(camera[1].x - camera[0].x, camera[1].y - camera[0].y,
                                camera[1].z - camera[0].z);
        EXPECT_LT(glm::length(played - look), kScaledPoseTolerance) << "frame " << frame + 1;
    }
}

// The keys at the file's own keyframes are the ones an editor offers: those of the camera, of its
// animated parents and of the follow node, with the first and the last, and no other node's.
TEST(FromGltf, KeepsTheKeysAtTheFilesOwnKeyframes) {
    const std::vector<float> still = Floats(Quaternion({0, 1, 0}, 0));
    const std::vector<float> turned = Floats(Quaternion({0, 1, 0}, 0.3));
    std::vector<float> rotations = still;
    rotations.insert(rotations.end(), turned.begin(), turned.end());
    TempFolder folder;
    gltf::FromGltfRequest request;
    request.path = WriteGltf(folder.path() / "keys.gltf",
                             {{"Rig", -1, false, {}, {}, {}},
                              {"Cam", 0, true, {}, {}, {}},
                              {"Hero", -1, false, {}, {}, {}},
                              {"Prop", -1, false, {}, {}, {}}},
                             {{"shot",
                               {{1, "translation", "LINEAR", {0, 0.4f, 1}, {0, 0, 0, 1, 0, 0, 2, 0, 0}},
                                {0, "rotation", "LINEAR", {0, 0.6f}, rotations},
                                {2, "translation", "STEP", {0.2f, 0.5f}, {0, 0, 0, 0, 0, 1}},
                                {3, "translation", "LINEAR", {0.8f, 0.9f}, {0, 0, 0, 0, 1, 0}}}}});
    request.camera = "Cam";
    struct Case {
        std::string follow;
        std::vector<uint32_t> steps;
    };
    const Case cases[] = {{"", {0, 6, 9, 15}}, {"Hero", {0, 3, 6, 8, 9, 15}}};
    for (const Case& c : cases) {
        request.follow = c.follow;
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
        ASSERT_EQ(result.keys.size(), 16u);
        EXPECT_EQ(result.controlSteps, c.steps) << "follow " << c.follow;
    }
}

struct SamplingCase {
    const char* label;
    std::vector<TestNode> nodes;
    std::vector<TestChannel> channels;
    std::string follow;
    double eyeHeight;
    size_t keyCount;
    std::function<CameraKey(double)> expected;  // of the key's time in seconds
};

TEST(FromGltf, SamplesEveryInterpolationAndParent) {
    const double quarter = kExactPi / 2;
    const std::vector<float> spin = Floats([&] {
        std::vector<double> values = Quaternion({0, 1, 0}, 0);
        const std::vector<double> end = Quaternion({0, 1, 0}, quarter);
        values.insert(values.end(), end.begin(), end.end());
        return values;
    }());
    const SamplingCase cases[] = {
        {"linear translation",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 3, 0, -6}}},
         "",
         0,
         16,
         [](double t) { return CameraKey{float(3 * t), 0, float(-6 * t), 0, 0, 0}; }},
        {"step translation",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "STEP", {0, 0.5f, 1}, {1, 0, 0, 2, 0, 0, 3, 0, 0}}},
         "",
         0,
         16,
         [](double t) {
             return CameraKey{t < 0.5 - 1e-9 ? 1.0f : t < 1 - 1e-9 ? 2.0f : 3.0f, 0, 0, 0, 0, 0};
         }},
        {"cubic spline translation: x = 3s - 2s^3 from tangents 3 and -3",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "CUBICSPLINE", {0, 1}, {0, 0, 0, 0, 0, 0, 3, 0, 0, -3, 0, 0, 1, 0, 0, 0, 0, 0}}},
         "",
         0,
         16,
         [](double s) { return CameraKey{float(3 * s - 2 * s * s * s), 0, 0, 0, 0, 0}; }},
        {"linear rotation is a slerp of the yaw",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, spin}},
         "",
         0,
         16,
         [&](double t) { return CameraKey{0, 0, 0, 0, float(quarter * t), 0}; }},
        {"an animated parent carries its child",
         {{"Rig", -1, false, {}, {}, {}}, {"Cam", 0, true, {0, 0, 5}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, spin}},
         "",
         0,
         16,
         [&](double t) {
             const double yaw = quarter * t;
             return CameraKey{float(5 * std::sin(yaw)), 0, float(5 * std::cos(yaw)), 0, float(yaw), 0};
         }},
        {"a parent's scale moves the child and bends its look",
         {{"Rig", -1, false, {}, {}, {2, 3, 4}}, {"Cam", 0, true, {1, 1, 1}, Quaternion({1, 0, 0}, 0.5), {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 0, 0, 0}}},
         "",
         0,
         16,
         [](double) {
             return CameraKey{2, 3, 4, float(std::atan2(3 * std::sin(0.5), 4 * std::cos(0.5))), 0, 0};
         }},
        {"a moving follow node is taken at each key, with the eye height along y",
         {{"Cam", -1, true, {4, 3, 0}, {}, {}}, {"Car", -1, false, {}, {}, {}}},
         {{1, "translation", "LINEAR", {0, 2}, {0, 0, 0, 10, 0, 0}}},
         "Car",
         1.2,
         31,
         [](double t) { return CameraKey{float(4 - 5 * t), 1.8f, 0, 0, 0, 0}; }},
        {"a turned follow node turns the keys' yaw back",
         {{"Cam", -1, true, {0, 0, 0}, Quaternion({0, 1, 0}, 0.3), {}},
          {"Car", -1, false, {0, 0, 2}, Quaternion({0, 1, 0}, 1.0), {}}},
         {{1, "scale", "LINEAR", {0, 1}, {1, 1, 1, 1, 1, 1}}},
         "Car",
         0,
         16,
         [](double) {
             return CameraKey{float(-2 * std::sin(-1.0)), 0, float(-2 * std::cos(1.0)), 0, -0.7f, 0};
         }},
    };
    for (const SamplingCase& c : cases) {
        TempFolder folder;
        gltf::FromGltfRequest request;
        request.path = WriteGltf(folder.path() / "case.gltf", c.nodes, {{"move", c.channels}});
        request.camera = "Cam";
        request.follow = c.follow;
        request.eyeHeight = c.eyeHeight;
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << c.label << ": " << error;
        std::vector<CameraKey> expected;
        for (size_t index = 0; index < c.keyCount; ++index) {
            expected.push_back(c.expected(static_cast<double>(index) / 15.0));
        }
        ExpectSameKeys(result.keys, expected, c.label);
    }
}

// A parent that is not itself a camera names the camera below it, as 3D tools export them.
TEST(FromGltf, ACameraIsFoundBelowTheNamedNode) {
    TempFolder folder;
    const std::string path =
        WriteGltf(folder.path() / "nested.gltf",
                  {{"Camera", -1, false, {1, 2, 3}, {}, {}},
                   {"Camera_Orientation", 0, true, {}, Quaternion({0, 1, 0}, 0.5), {}}},
                  {{"move", {{0, "translation", "LINEAR", {0, 1}, {1, 2, 3, 1, 2, 3}}}}});
    for (const char* name : {"Camera", "Camera_Orientation"}) {
        gltf::FromGltfRequest request;
        request.path = path;
        request.camera = name;
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
        ExpectSameKeys({result.keys.front()}, {{1, 2, 3, 0, 0.5f, 0}}, name);
    }
}

struct WarningCase {
    const char* label;
    std::vector<TestNode> nodes;
    std::vector<TestChannel> channels;
    const char* warning;  // nullptr: none
};

TEST(FromGltf, WarnsOfSteepPitchPartKeysAndAStillCamera) {
    std::vector<float> steep = Floats(Quaternion({1, 0, 0}, 89.5 * kExactPi / 180));
    const std::vector<float> level = Floats(Quaternion({1, 0, 0}, 88.5 * kExactPi / 180));
    steep.insert(steep.begin(), level.begin(), level.end());
    const WarningCase cases[] = {
        {"clean",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}},
         nullptr},
        {"steep",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "rotation", "LINEAR", {0, 1}, steep}},
         "8 keys look within 1 degree of straight up or down (the first is key 8)"},
        {"part key",
         {{"Cam", -1, true, {}, {}, {}}},
         {{0, "translation", "LINEAR", {0, 1.03f}, {0, 0, 0, 1, 0, 0}}},
         "not a whole number of keys"},
        {"still camera",
         {{"Cam", -1, true, {}, {}, {}}, {"Other", -1, false, {}, {}, {}}},
         {{1, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}},
         "moves neither the camera nor the follow node"},
    };
    for (const WarningCase& c : cases) {
        TempFolder folder;
        gltf::FromGltfRequest request;
        request.path = WriteGltf(folder.path() / "case.gltf", c.nodes, {{"move", c.channels}});
        request.camera = "Cam";
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
        std::string all;
        for (const std::string& warning : result.warnings) {
            all += warning + "\n";
        }
        if (c.warning == nullptr) {
            EXPECT_EQ(all, "") << c.label;
        } else {
            EXPECT_NE(all.find(c.warning), std::string::npos) << c.label << " gave: " << all;
        }
    }
}

// The scene from-gltf writes plays the glTF camera in the module, eye height and all.
TEST(FromGltf, TheWrittenScenePlaysTheGltfCamera) {
    TempFolder folder;
    // A camera keyed at every track key, so the expected pose is the keyed one.
    std::vector<float> times, translations, rotations;
    std::vector<CameraKey> poses;
    for (size_t index = 0; index < 46; ++index) {
        const CameraKey key = Swoop(index);
        poses.push_back(key);
        times.push_back(static_cast<float>(index / 15.0));
        translations.insert(translations.end(), {key.x, key.y + 2, key.z});
        const gltf::CameraPose pose = gltf::PoseOfKey(key);
        rotations.insert(rotations.end(), {float(pose.rotation.x), float(pose.rotation.y),
                                           float(pose.rotation.z), float(pose.rotation.w)});
    }
    tools::FromGltfOptions options;
    options.input = WriteGltf(
        folder.path() / "shot.gltf",
        {{"Cam", -1, true, {}, {}, {}},
         {"Car", -1, false, {2, -1, 4}, Quaternion({0, 1, 0}, 0.7), {1.5, 0.8, 1.2}}},
        {{"shot",
          {{0, "translation", "LINEAR", times, translations}, {0, "rotation", "LINEAR", times, rotations}}}});
    options.camera = "Cam";
    options.follow = "Car";
    options.act = "sit";
    options.output = (folder.path() / "resource" / "animation" / "shot.cam").string();
    options.scene = (folder.path() / "shot.json").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    EXPECT_NE(messages.str().find(folder.root()), std::string::npos) << messages.str();

    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadText(options.scene), &scene, &error)) << error;
    EXPECT_EQ(scene.track, "shot");
    EXPECT_EQ(scene.actType, std::optional<std::string>("sit"));
    // How the track was made, for a new export to make it again; the file beside the scene.
    ASSERT_TRUE(scene.fromGltf);
    EXPECT_EQ(scene.fromGltf->file, "shot.gltf");
    EXPECT_EQ(scene.fromGltf->camera, "Cam");
    EXPECT_EQ(scene.fromGltf->follow, "Car");
    EXPECT_EQ(scene.fromGltf->animation, "");
    EXPECT_NE(tools::SceneText(scene).find(
                  "\"from_gltf\": {\"file\": \"shot.gltf\", \"camera\": \"Cam\", \"follow\": \"Car\"}"),
              std::string::npos);
    // One pass of 3 s at 33 ms a frame, stopping before the track starts again.
    EXPECT_EQ(scene.frames, 90u);
    EXPECT_EQ(scene.frameMs, 33u);
    const records::Matrix16 car = HostRows(kTurnedAndScaled);
    for (size_t index = 0; index < 16; ++index) {
        EXPECT_NEAR(scene.world[index], car[index], kPoseTolerance) << index;
    }
    scene.frameMs = 200;
    scene.frames = 14;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const CameraKey& key = poses[3 * (frame + 1)];
        const glm::dvec3 eye(key.x, key.y + 2, key.z);
        const glm::dvec3 look = CameraRotation(key.ax, key.ay, key.az) * glm::dvec3(0, 0, -1);
        const auto& camera = *result.frames[frame].camera;
        const glm::dvec3 hostEye(camera[0].x, camera[0].y, camera[0].z);
        const glm::dvec3 hostLook =
            glm::normalize(glm::dvec3(camera[1].x, camera[1].y, camera[1].z) - hostEye);
        EXPECT_LT(glm::length(hostEye - Mirror(eye)), kScaledPoseTolerance) << frame;
        EXPECT_LT(glm::length(hostLook - Mirror(look)), kScaledPoseTolerance) << frame;
    }
}

// A moving follow node goes into the scene as the model's motion, a key of the track a key: there
// is nothing to warn of.
TEST(FromGltf, AMovingFollowNodeMovesTheScenesModel) {
    TempFolder folder;
    tools::FromGltfOptions options;
    options.input = WriteGltf(folder.path() / "chase.gltf",
                              {{"Cam", -1, true, {0, 2, 5}, {}, {}}, {"Car", -1, false, {}, {}, {}}},
                              {{"chase", {{1, "translation", "LINEAR", {0, 1}, {4, 0, 1, 10, 0, 1}}}}});
    options.camera = "Cam";
    options.follow = "Car";
    options.output = (folder.path() / "resource" / "animation" / "chase.cam").string();
    options.scene = (folder.path() / "chase.json").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::FromGltfCommand(options, messages), kExitOk) << messages.str();
    EXPECT_EQ(messages.str().find("warning"), std::string::npos) << messages.str();
    records::Scene scene;
    std::string error;
    ASSERT_TRUE(tools::ParseScene(ReadText(options.scene), &scene, &error)) << error;
    EXPECT_FALSE(scene.actType.has_value());
    EXPECT_FALSE(scene.realize);
    EXPECT_TRUE(scene.locators.empty());
    ASSERT_TRUE(scene.motion);
    EXPECT_EQ(scene.motion->rate, 15.0);
    ASSERT_EQ(scene.motion->world.size(), 16u);
    EXPECT_TRUE(scene.motion->bones.empty());
    // From x = 4 to 10 in one second, mirrored: key k at -(4 + 6 k / 15).
    for (size_t key = 0; key < scene.motion->world.size(); ++key) {
        EXPECT_NEAR(scene.motion->world[key][12], -(4.0 + 6.0 * static_cast<double>(key) / 15.0), 1e-5)
            << key;
        EXPECT_EQ(scene.motion->world[key][13], 0.0f) << key;
        EXPECT_EQ(scene.motion->world[key][14], 1.0f) << key;
    }
    // Without a scene nothing is recorded, and nothing said.
    options.scene.clear();
    std::ostringstream quiet;
    ASSERT_EQ(tools::FromGltfCommand(options, quiet), kExitOk) << quiet.str();
    EXPECT_EQ(quiet.str(), "");
}

struct ErrorCase {
    const char* label;
    std::function<void(TempFolder&, tools::FromGltfOptions&)> arrange;
    const char* message;
};

TEST(FromGltf, BadInputNamesTheFileExitsTwoAndWritesNothing) {
    const std::vector<TestNode> nodes = {{"Cam", -1, true, {}, {}, {}}, {"Empty", -1, false, {}, {}, {}}};
    const std::vector<TestChannel> move = {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0, 1, 0, 0}}};
    const ErrorCase cases[] = {
        {"missing file", [](TempFolder&, tools::FromGltfOptions& o) { o.input += ".none"; }, "cannot open"},
        {"not glTF", [](TempFolder& f, tools::FromGltfOptions&) { f.WriteFile("in.gltf", "{\"asset\": 3"); },
         "not a glTF file"},
        {"no such node", [](TempFolder&, tools::FromGltfOptions& o) { o.camera = "Kamera"; },
         "no node is named \"Kamera\" (the nodes: \"Cam\", \"Empty\")"},
        {"no such follow node", [](TempFolder&, tools::FromGltfOptions& o) { o.follow = "Car"; },
         "no node is named \"Car\""},
        {"not a camera's parent chain", [](TempFolder&, tools::FromGltfOptions& o) { o.camera = "Empty"; },
         "node \"Empty\" is neither a camera nor a parent of one"},
        {"no animation",
         [&](TempFolder& f, tools::FromGltfOptions& o) {
             WriteGltf(f.path() / "in.gltf", nodes, {});
             (void)o;
         },
         "has no animation"},
        {"several animations",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             WriteGltf(f.path() / "in.gltf", nodes, {{"a", move}, {"b", move}});
         },
         "several animations (\"a\", \"b\"): name one with --animation"},
        {"no such animation", [](TempFolder&, tools::FromGltfOptions& o) { o.animation = "walk"; },
         "no animation is named \"walk\""},
        {"shorter than a key",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             WriteGltf(f.path() / "in.gltf", nodes,
                       {{"m", {{0, "translation", "LINEAR", {0, 0.05f}, {0, 0, 0, 1, 0, 0}}}}});
         },
         "less than one key"},
        {"times and values apart",
         [&](TempFolder& f, tools::FromGltfOptions&) {
             WriteGltf(f.path() / "in.gltf", nodes,
                       {{"m", {{0, "translation", "LINEAR", {0, 1}, {0, 0, 0}}}}});
         },
         "do not pair up"},
        {"a follow node of no size",
         [&](TempFolder& f, tools::FromGltfOptions& o) {
             WriteGltf(f.path() / "in.gltf",
                       {{"Cam", -1, true, {}, {}, {}}, {"Flat", -1, false, {}, {}, {1, 0, 1}}},
                       {{"m", move}});
             o.follow = "Flat";
         },
         "cannot be inverted"},
        {"a buffer outside the folder",
         [](TempFolder& f, tools::FromGltfOptions&) {
             f.WriteFile("outside.bin", std::string(64, '\0'));
             f.WriteFile(
                 "inner/in.gltf",
                 R"({"asset": {"version": "2.0"}, "buffers": [{"uri": "../outside.bin", "byteLength": 64}]})");
         },
         "outside the glTF file's folder"},
        {"an eye height the host has not",
         [](TempFolder& f, tools::FromGltfOptions& o) {
             o.eyeHeight = 1.7;
             o.scene = (f.path() / "out.json").string();
         },
         "cannot play eye height 1.7: the host lifts the eye by 1.2 (sit), 1 (gov) or 1.5; use --act"},
    };
    for (const ErrorCase& c : cases) {
        TempFolder folder;
        tools::FromGltfOptions options;
        options.input = WriteGltf(folder.path() / "in.gltf", nodes, {{"move", move}});
        options.camera = "Cam";
        options.output = (folder.path() / "out.cam").string();
        c.arrange(folder, options);
        if (fs::exists(folder.path() / "inner" / "in.gltf")) {
            options.input = (folder.path() / "inner" / "in.gltf").string();
        }
        std::ostringstream messages;
        EXPECT_EQ(tools::FromGltfCommand(options, messages), kExitBadInput) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        if (std::string(c.label) != "an eye height the host has not") {
            EXPECT_NE(messages.str().find(options.input), std::string::npos)
                << c.label << " gave: " << messages.str();
        }
        EXPECT_FALSE(fs::exists(options.output)) << c.label;
        EXPECT_FALSE(fs::exists(folder.path() / "out.json")) << c.label;
    }
}

}  // namespace
