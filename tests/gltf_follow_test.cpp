// from-gltf --follow with a scene: the followed node's motion, its locators "fall" and "sabel"
// (children, grandchildren or joints of its skin) and the camera's lens, played by the module
// where the file has them.
#include "tools/gltf/gltf_follow.h"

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

// The shot's one second: the car drives from the origin to (3, 0, 1.5) turning a quarter turn
// about y; "fall" rides on it; "sabel" hangs from an arm that swings 60 degrees about z.
constexpr double kFallPitch = 0.5;
constexpr double kArmSwing = kExactPi / 3;
const glm::dvec3 kCarEnd(3, 0, 1.5);
const glm::dvec3 kFallAt(0.3, 0.9, 0);
const glm::dvec3 kArmAt(0, 1.4, 0);
const glm::dvec3 kSabelAt(0, 0, 0.5);
const glm::dvec3 kCameraAt(0, 2, 6);

// The values are the positions of the nodes in WriteShot's list and serve as glTF node indices for
// parents, channel targets and joints. Reordering one without the other would animate the wrong
// nodes; the "node 2" and "node 4" of an expected message depend on it too.
enum Node { kCam, kCar, kFall, kArm, kSabel };

glm::dmat4 Turn(const glm::dvec3& axis, double angle) {
    return glm::dmat4(glm::mat3_cast(glm::angleAxis(angle, axis)));
}
glm::dmat4 Moved(const glm::dvec3& by) {
    glm::dmat4 matrix(1.0);
    matrix[3] = glm::dvec4(by, 1);
    return matrix;
}

// The nodes' worlds at `t` seconds, worked out from the shot's description alone.
glm::dmat4 CarAt(double t, bool drives) {
    // The turn is applied first and the move second, as in a glTF node. Both grow evenly with t,
    // as LINEAR channels between keys at 0 and 1 do: at 0.2 s the car is at (0.6, 0, 0.3), turned
    // 18 degrees. This holds for t from 0 to 1.
    return drives ? Moved(t * kCarEnd) * Turn({0, 1, 0}, t * kExactPi / 2) : glm::dmat4(1.0);
}
// The parent's world stands on the left, so the offset is taken in the turned car's axes. The
// pitch is the node's fixed rotation and does not depend on t.
glm::dmat4 FallAt(double t, bool drives) {
    return CarAt(t, drives) * Moved(kFallAt) * Turn({1, 0, 0}, kFallPitch);
}
// The swing sits between the arm's offset and the locator's. As kSabelAt lies along the axis of
// the swing, the locator turns with the arm but is not carried sideways: the swing shows in the
// matrix's axes, by 12 degrees at 0.2 s, and not in its translation.
glm::dmat4 SabelAt(double t, bool drives, bool swings) {
    return CarAt(t, drives) * Moved(kArmAt) * Turn({0, 0, 1}, swings ? t * kArmSwing : 0) * Moved(kSabelAt);
}

std::vector<float> ToFloats(const glm::dvec3& a, const glm::dvec3& b) {
    return {float(a.x), float(a.y), float(a.z), float(b.x), float(b.y), float(b.z)};
}
// Two quaternion keys, from no turn to `angle`, eight floats in all. Interpolation takes the
// shorter way round, so `angle` has to stay below half a turn, as the shot's 90 and 60 degrees do.
std::vector<float> Rotations(const glm::dvec3& axis, double angle) {
    std::vector<float> values = Floats(Quaternion(axis, 0));
    const std::vector<float> end = Floats(Quaternion(axis, angle));
    values.insert(values.end(), end.begin(), end.end());
    return values;
}

struct Shot {
    // The cases below fill a Shot by position, so the order of the four fields matters. By default
    // the car drives and the arm swings.
    bool drives = true;
    bool swings = true;
    // Names of the two locator nodes, as the file has them.
    std::string fall = "fall";
    std::string sabel = "sabel";
};

std::string WriteShot(const fs::path& path, const Shot& shot) {
    std::vector<TestChannel> channels = {
        // The camera bobs, so the file moves something whatever the car does.
        {kCam, "translation", "LINEAR", {0, 1}, ToFloats(kCameraAt, kCameraAt + glm::dvec3(0, 0.5, 0))}};
    if (shot.drives) {
        channels.push_back({kCar, "translation", "LINEAR", {0, 1}, ToFloats({0, 0, 0}, kCarEnd)});
        channels.push_back({kCar, "rotation", "LINEAR", {0, 1}, Rotations({0, 1, 0}, kExactPi / 2)});
    }
    if (shot.swings) {
        channels.push_back({kArm, "rotation", "LINEAR", {0, 1}, Rotations({0, 0, 1}, kArmSwing)});
    }
    // The second value of each node is its parent's index, -1 for a root: the car carries "fall"
    // and the arm, and the arm carries "sabel". The camera is a root, so the car does not move it.
    return WriteGltf(
        path,
        {{"Cam", -1, true, {kCameraAt.x, kCameraAt.y, kCameraAt.z}, {}, {}},
         {"Car", -1, false, {}, {}, {}},
         {shot.fall, kCar, false, {kFallAt.x, kFallAt.y, kFallAt.z}, Quaternion({1, 0, 0}, kFallPitch), {}},
         {"Arm", kCar, false, {kArmAt.x, kArmAt.y, kArmAt.z}, {}, {}},
         {shot.sabel, kArm, false, {kSabelAt.x, kSabelAt.y, kSabelAt.z}, {}, {}}},
        {{"drive", channels}});
}

// What one run of from-gltf left behind. The status is -1 until the command has run, and the scene
// keeps its defaults unless the run ended in kExitOk, since a refusal leaves no scene file to
// parse.
struct Imported {
    int status = -1;
    std::string messages;
    records::Scene scene;
};

// Runs the command on `input` with the camera "Cam" and gathers its exit code, messages and scene.
// A refusal is handed back rather than reported as a failure, because some tests expect one.
Imported Import(TempFolder& folder, const std::string& input, const std::string& follow) {
    tools::FromGltfOptions options;
    options.input = input;
    options.camera = "Cam";
    options.follow = follow;
    options.output = (folder.path() / "resource" / "animation" / "shot.cam").string();
    options.scene = (folder.path() / "shot.json").string();
    std::ostringstream messages;
    Imported imported;
    imported.status = tools::FromGltfCommand(options, messages);
    imported.messages = messages.str();
    std::string error;
    if (imported.status == kExitOk) {
        EXPECT_TRUE(tools::ParseScene(ReadText(options.scene), &imported.scene, &error)) << error;
    }
    return imported;
}

void ExpectPlacedAt(const records::Matrix16& played, const glm::dmat4& gltf, const std::string& what) {
    const records::Matrix16 expected = HostRows(gltf);
    for (size_t index = 0; index < 16; ++index) {
        EXPECT_NEAR(played[index], expected[index], kScaledPoseTolerance) << what << ", element " << index;
    }
}

// Frames of 200 ms fall on every third key: the rows there are the file's poses, up to the end of
// the track's one pass.
TEST(FromGltfFollow, TheModelItsLocatorsAndTheCameraPlayWhereTheFileHasThem) {
    TempFolder folder;
    const Imported imported = Import(folder, WriteShot(folder.path() / "shot.gltf", Shot{}), "Car");
    ASSERT_EQ(imported.status, kExitOk) << imported.messages;
    EXPECT_EQ(imported.messages.find("warning"), std::string::npos) << imported.messages;
    EXPECT_NE(imported.messages.find("the scene moves the model over 16 keys, and stands the attached models "
                                     "on \"fall\" and \"sabel\""),
              std::string::npos)
        << imported.messages;
    records::Scene scene = imported.scene;
    EXPECT_TRUE(scene.realize);
    ASSERT_EQ(scene.locators.size(), 2u);
    EXPECT_EQ(scene.locators[0].name, "fall");
    EXPECT_EQ(scene.locators[1].name, "sabel");
    ASSERT_TRUE(scene.motion);
    // One second at 15 keys a second, with a key at both ends, makes 16 keys.
    EXPECT_EQ(scene.motion->rate, 15.0);
    EXPECT_EQ(scene.motion->KeyCount(), 16u);
    ASSERT_TRUE(scene.fromGltf);
    EXPECT_EQ(scene.fromGltf->follow, "Car");

    scene.frameMs = 200;
    // The frames fall at 0.2, 0.4, 0.6 and 0.8 s, the first after one frame's time and not at
    // zero. A fifth would stand at 1 s, the end of the track's pass.
    scene.frames = 4;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    ASSERT_EQ(result.frames.size(), 4u);
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const double t = 0.2 * static_cast<double>(frame + 1);
        const std::string at = "at " + std::to_string(t) + " s";
        ASSERT_TRUE(result.frames[frame].attached[0] && result.frames[frame].attached[1]) << at;
        ExpectPlacedAt(*result.frames[frame].attached[0], FallAt(t, true), "fall " + at);
        ExpectPlacedAt(*result.frames[frame].attached[1], SabelAt(t, true, true), "sabel " + at);
        const auto& camera = *result.frames[frame].camera;
        // The camera is no child of the car, so the car has no part in the expected eye: at 0.4 s
        // it has risen 0.2, to a height of 2.2. The played eye has to match this although the
        // import follows the car.
        const glm::dvec3 eye = Mirror(kCameraAt + glm::dvec3(0, 0.5 * t, 0));
        EXPECT_LT(glm::length(glm::dvec3(camera[0].x, camera[0].y, camera[0].z) - eye), kScaledPoseTolerance)
            << at;
        const glm::dvec3 look(camera[1].x - camera[0].x, camera[1].y - camera[0].y,
                              camera[1].z - camera[0].z);
        // The camera node has no rotation and so looks along negative z. Normalising leaves the
        // distance to the target out of the comparison.
        EXPECT_LT(glm::length(glm::normalize(look) - glm::dvec3(0, 0, -1)), kScaledPoseTolerance) << at;
    }
}

// A part of the model that does not move is written still, as a scene made by hand would be.
TEST(FromGltfFollow, WhatDoesNotMoveStaysStill) {
    // Each case states which part of the scene's motion has to hold keys. In the last one the arm
    // still swings, but no node has a locator's name ("Fall" differs in case), so no bones are
    // written.
    const struct {
        const char* label;
        Shot shot;
        bool worldMoves, bonesMove;
        size_t locators;
    } cases[] = {
        {"a driving car, its locators riding along", {true, false}, true, false, 2},
        {"a parked car swinging its arm", {false, true}, false, true, 2},
        {"a parked car, nothing swinging", {false, false}, false, false, 2},
        {"a driving car without locators", {true, true, "Fall", "sabre"}, true, false, 0},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const Imported imported = Import(folder, WriteShot(folder.path() / "shot.gltf", c.shot), "Car");
        ASSERT_EQ(imported.status, kExitOk) << c.label << ": " << imported.messages;
        const records::Scene& scene = imported.scene;
        EXPECT_EQ(scene.motion.has_value(), c.worldMoves || c.bonesMove) << c.label;
        EXPECT_EQ(scene.motion && !scene.motion->world.empty(), c.worldMoves) << c.label;
        EXPECT_EQ(scene.motion && !scene.motion->bones.empty(), c.bonesMove) << c.label;
        EXPECT_EQ(scene.locators.size(), c.locators) << c.label;
        EXPECT_EQ(scene.realize, c.locators != 0) << c.label;
        // Two still locators give two bones in the scene itself. Once they move, the bones are
        // kept in the motion's keys and the scene's own list is empty.
        EXPECT_EQ(scene.bones.size(), c.bonesMove ? 0 : c.locators) << c.label;
        if (!c.worldMoves) {
            ExpectPlacedAt(scene.world, glm::dmat4(1.0), c.label);
        }
        if (c.locators == 0) {
            continue;
        }
        // The first frame, 33 ms in, shows the first key: every node where the file starts it.
        const devhost::PlayResult result = Play(scene, folder.root());
        ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << c.label << ": " << result.message;
        ASSERT_TRUE(result.frames.front().attached[0] && result.frames.front().attached[1]) << c.label;
        // At time 0 neither the drive nor the swing has begun, so the flags passed here make no
        // difference and one expectation serves the three cases that have locators.
        ExpectPlacedAt(*result.frames.front().attached[0], FallAt(0, false), c.label);
        ExpectPlacedAt(*result.frames.front().attached[1], SabelAt(0, false, false), c.label);
    }
}

// A skinned mesh whose joints are "fall" and "sabel": the joints need not hang below it.
TEST(FromGltfFollow, TheJointsOfTheFollowedSkinAreLocators) {
    TempFolder folder;
    const fs::path path = folder.path() / "skinned.gltf";
    WriteShot(path, Shot{});
    // The mesh node "Body" stands apart from the joints' chain, skinned by them.
    nlohmann::json document = nlohmann::json::parse(ReadText(path));
    document["nodes"].push_back({{"name", "Body"}, {"skin", 0}, {"translation", {1, 0, -2}}});
    // The push above has already grown the list, so size() - 1 is the index of "Body", 5. Without
    // this entry the node would not belong to the scene.
    document["scenes"][0]["nodes"].push_back(document["nodes"].size() - 1);
    document["skins"] = nlohmann::json::array({{{"joints", {kFall, kSabel}}}});
    // The stream is a temporary that closes at the end of the statement, so the text is written
    // out before Import reads the file.
    std::ofstream(path) << document.dump();

    const Imported imported = Import(folder, path.string(), "Body");
    ASSERT_EQ(imported.status, kExitOk) << imported.messages;
    const records::Scene& scene = imported.scene;
    ASSERT_EQ(scene.locators.size(), 2u);
    EXPECT_TRUE(scene.realize);
    // The body stands still; the joints move with the car below it.
    ASSERT_TRUE(scene.motion);
    EXPECT_TRUE(scene.motion->world.empty());
    records::Scene played = scene;
    played.frameMs = 200;
    played.frames = 4;
    const devhost::PlayResult result = Play(played, folder.root());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const double t = 0.2 * static_cast<double>(frame + 1);
        // The expected worlds are those of the shot without a skin: the offset of "Body", (1, 0,
        // -2), has to cancel out between the model's world and its bones.
        ExpectPlacedAt(*result.frames[frame].attached[0], FallAt(t, true), "fall at " + std::to_string(t));
        ExpectPlacedAt(*result.frames[frame].attached[1], SabelAt(t, true, true),
                       "sabel at " + std::to_string(t));
    }
}

TEST(FromGltfFollow, AModelTheSceneCannotHoldIsRefusedByName) {
    const struct {
        const char* label;
        std::function<std::string(const fs::path&)> write;
        const char* message;
    } cases[] = {
        {"two nodes named fall",
         [](const fs::path& path) {
             // The two names belong to kFall and kSabel, hence 2 and 4 in the message. One hangs
             // from the car and the other from the arm, so the clash has to be found across
             // different depths.
             return WriteShot(path, Shot{true, true, "fall", "fall"});
         },
         "two nodes below the follow node are named \"fall\", node 2 (\"fall\") and node 4 (\"fall\")"},
        {"a model moving longer than a scene holds",
         [](const fs::path& path) {
             // At 15 keys a second, 14401 s take 14401 * 15 + 1 = 216016 keys, while the 14400 s
             // of 4 h take 216001: one second too long is 15 keys too many.
             return WriteGltf(path, {{"Cam", -1, true, {}, {}, {}}, {"Car", -1, false, {}, {}, {}}},
                              {{"long", {{kCar, "translation", "LINEAR", {0, 14401}, {0, 0, 0, 1, 0, 0}}}}});
         },
         "move over 216016 keys, more than the 216001 keys (4 h) of a moving model a scene holds"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const Imported imported = Import(folder, c.write(folder.path() / "shot.gltf"), "Car");
        EXPECT_EQ(imported.status, kExitBadInput) << c.label;
        EXPECT_NE(imported.messages.find(c.message), std::string::npos)
            << c.label << " gave: " << imported.messages;
        EXPECT_FALSE(fs::exists(folder.path() / "shot.json")) << c.label;
    }
}

// The camera of CameraShot with its lens set by `edit`.
std::string WriteLensShot(const fs::path& path, const std::function<void(RawGltf*)>& edit) {
    RawGltf shot = CameraShot();
    shot.form = RawGltf::Form::kDataUri;
    // The edit runs before the file is written, so it can still add accessors as well as change
    // the JSON.
    edit(&shot);
    return shot.Write(path);
}

// Adds a channel that animates the property `pointer` names, through KHR_animation_pointer.
// `values` holds one float per key for SCALAR and three for another type, so {0.9, 0.5} as SCALAR
// is two keys.
void AddPointerChannel(RawGltf* shot, const std::string& pointer, const std::vector<float>& values,
                       const char* type) {
    const size_t count = values.size() / (std::string(type) == "SCALAR" ? 1 : 3);
    const int output = shot->AddAccessor(BytesOf(values), TINYGLTF_COMPONENT_TYPE_FLOAT, type, count);
    nlohmann::json& animation = shot->json["animations"][0];
    // Input 0 reuses the accessor at index 0 for the key times, so `values` needs one element for
    // each of its times.
    animation["samplers"].push_back({{"input", 0}, {"output", output}, {"interpolation", "LINEAR"}});
    // The sampler was pushed just before, so its index is size() - 1. The target has no node,
    // because the pointer says what moves.
    animation["channels"].push_back(
        {{"sampler", animation["samplers"].size() - 1},
         {"target",
          {{"path", "pointer"}, {"extensions", {{"KHR_animation_pointer", {{"pointer", pointer}}}}}}}});
    // glTF wants each extension in use listed here. The assignment replaces any list the shot had.
    shot->json["extensionsUsed"] = nlohmann::json::array({"KHR_animation_pointer"});
}

// The expected yfov is nullopt where the file's lens cannot be used, as with 3.5 rad, which is
// more than half a turn. The command succeeds in each case; a null warning means that the messages
// must not contain the word "warning" at all.
TEST(FromGltfLens, TheSceneKeepsTheCamerasLensAndSaysWhatItCannot) {
    const struct {
        const char* label;
        std::function<void(RawGltf*)> edit;
        std::optional<double> yfov;
        const char* warning;
    } cases[] = {
        {"a still lens", [](RawGltf*) {}, 0.8, nullptr},
        {"a lens the animation changes",
         [](RawGltf* shot) {
             // The keys fall from 0.9 to 0.5, yet the message gives the smaller value first: it
             // reports the range, not the order in time. The scene keeps 0.8, the lens set on the
             // camera itself.
             AddPointerChannel(shot, "/cameras/0/perspective/yfov", {0.9f, 0.5f}, "SCALAR");
         },
         0.8, "the animation changes the camera's yfov, from 0.5 rad (28.6479 degrees) to 0.9 rad"},
        {"a pointer at another camera's lens",
         [](RawGltf* shot) {
             AddPointerChannel(shot, "/cameras/1/perspective/yfov", {0.9f, 0.5f}, "SCALAR");
         },
         0.8, nullptr},
        {"an orthographic camera",
         [](RawGltf* shot) {
             shot->json["cameras"][0] = {
                 {"type", "orthographic"},
                 {"orthographic", {{"xmag", 1}, {"ymag", 1}, {"znear", 0.1}, {"zfar", 10}}}};
         },
         std::nullopt, "the camera is \"orthographic\", not a perspective: the scene keeps the default"},
        {"a lens that sees behind itself",
         [](RawGltf* shot) { shot->json["cameras"][0]["perspective"]["yfov"] = 3.5; }, std::nullopt,
         "the camera's yfov 3.5 is no field of view"},
    };
    for (const auto& c : cases) {
        TempFolder folder;
        const Imported imported = Import(folder, WriteLensShot(folder.path() / "shot.gltf", c.edit), "");
        ASSERT_EQ(imported.status, kExitOk) << c.label << ": " << imported.messages;
        EXPECT_EQ(imported.scene.yfov, c.yfov) << c.label;
        if (c.warning == nullptr) {
            EXPECT_EQ(imported.messages.find("warning"), std::string::npos)
                << c.label << ": " << imported.messages;
        } else {
            EXPECT_NE(imported.messages.find(c.warning), std::string::npos)
                << c.label << ": " << imported.messages;
        }
    }
}

// An animation pointer at a node's translation moves the node as the channel's own path does.
TEST(FromGltfLens, APointerAtANodesPoseMovesIt) {
    TempFolder folder;
    const std::string byPath = WriteLensShot(folder.path() / "path.gltf", [](RawGltf*) {});
    const std::string byPointer = WriteLensShot(folder.path() / "pointer.gltf", [](RawGltf* shot) {
        // The first channel keeps its sampler and has its target swapped, so both files hold the
        // same values at the same times.
        shot->json["animations"][0]["channels"][0]["target"] = {
            {"path", "pointer"},
            {"extensions", {{"KHR_animation_pointer", {{"pointer", "/nodes/0/translation"}}}}}};
    });
    std::vector<std::vector<CameraKey>> tracks;
    for (const std::string& input : {byPath, byPointer}) {
        gltf::FromGltfRequest request;
        request.path = input;
        request.camera = "Cam";
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << input << ": " << error;
        tracks.push_back(result.keys);
    }
    ASSERT_EQ(tracks[0].size(), 16u);
    // Guards against two still tracks, which would agree with each other without showing that the
    // pointer moves anything.
    EXPECT_NE(tracks[0].front().x, tracks[0].back().x);
    ExpectSameKeys(tracks[1], tracks[0], "the pointer against the path");
}

}  // namespace
