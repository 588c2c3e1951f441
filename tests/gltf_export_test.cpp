// to-gltf: what it refuses, and the file it writes: the model under its own name, moving as the
// scene moves it, its locators and the camera below it, where the module plays them.
#include "tools/gltf/gltf_export.h"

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
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/gltf/gltf_animator.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_frames.h"
#include "tools/gltf/gltf_track.h"

namespace {

using namespace gltf_test;

// Each case spoils one input, so a refusal can be traced to it. The command has to return
// kExitBadInput, put the case's text in its messages and leave no file at the output path.
TEST(ToGltf, BadInputExitsTwoAndWritesNothing) {
    struct Case {
        const char* label;
        std::vector<CameraKey> keys;
        const char* scene;  // nullptr: none
        const char* output;
        const char* message;
    } cases[] = {
        {"one key", {{0, 0, 0, 0, 0, 0}}, nullptr, "out.gltf", "fewer than two keys"},
        {"wrong extension",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         nullptr,
         "out.obj",
         "ends in .gltf or .glb"},
        {"bad scene",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"frames\": -1}",
         "out.glb",
         "key \"frames\""},
        {"flat model",
         {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
         "{\"model\": {\"world\": [1,0,0,0, 0,0,0,0, 0,0,1,0, 0,0,0,1]}}",
         "out.gltf",
         "cannot be inverted"},
    };
    // The flat model's world has zeros throughout its second row, so its determinant is zero and
    // no inverse exists; its other three rows are those of the identity.
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "t.cam").string();
        WriteKeys(track, c.keys);
        std::string scene;
        if (c.scene != nullptr) {
            folder.WriteFile("s.json", c.scene);
            scene = (folder.path() / "s.json").string();
        }
        const std::string output = (folder.path() / c.output).string();
        std::ostringstream messages;
        EXPECT_EQ(tools::ToGltfCommand({track, scene, output}, messages), kExitBadInput) << c.label;
        EXPECT_NE(messages.str().find(c.message), std::string::npos)
            << c.label << " gave: " << messages.str();
        EXPECT_FALSE(fs::exists(output)) << c.label;
    }
}

// A scene's shot as to-gltf writes it, read back.
gltf::Document Exported(const records::Scene& scene, const std::vector<CameraKey>& keys) {
    // Names, lens, motion and locators come from the scene. The keys are added by hand, since a
    // scene names its track rather than holding it.
    gltf::ToGltfRequest request = gltf::RequestOfScene(scene);
    request.keys = keys;
    request.name = scene.track;
    request.binary = true;
    std::string bytes, error;
    // These are EXPECT checks because ASSERT cannot be used in a function that returns a value:
    // after a failure the caller gets an empty or partly filled document and goes on.
    EXPECT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
    gltf::Document document;
    EXPECT_TRUE(gltf::LoadDocumentFromBytes(std::move(bytes), ".", &document, &error)) << error;
    return document;
}

records::Scene SceneFile(const char* name) {
    records::Scene scene;
    std::string error;
    EXPECT_TRUE(tools::ReadSceneFile(std::string(SHOTRIG_SOURCE_DIR "/scenes/") + name, &scene, &error))
        << error;
    return scene;
}

// Loads a track from the source tree and cuts it to its first `most` keys; the default keeps the
// whole track. The count sets the length of a pass: 31 keys have 30 gaps, which at 15 keys a
// second last 2 s.
std::vector<CameraKey> SampleKeys(const char* name, size_t most = SIZE_MAX) {
    std::vector<CameraKey> keys =
        ReadKeys(std::string(SHOTRIG_SOURCE_DIR "/resource/animation/") + name + ".cam");
    // Taking the smaller count matters: a plain resize to `most` would pad a short track with
    // default keys, or try to allocate SIZE_MAX of them.
    keys.resize(std::min(keys.size(), most));
    return keys;
}

// Finds a node by name and reports a missing one without stopping the test. The result is then
// negative, and callers that cast it to size_t for .at() get an exception rather than a wrong
// node.
int Node(const gltf::Document& document, const std::string& name) {
    std::string error;
    const int node = gltf::FindNode(document, name, &error);
    EXPECT_GE(node, 0) << error;
    return node;
}

// Searches the first animation for the channel that drives `path` on `node`. The returned
// reference points into `document`, which has to outlive it; after a failed search it points to
// the static kNone, so it is still valid.
const tinygltf::AnimationSampler& SamplerOf(const gltf::Document& document, int node,
                                            const std::string& path) {
    static const tinygltf::AnimationSampler kNone;
    const tinygltf::Animation& animation = document.model.animations.at(0);
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
        if (channel.target_node == node && channel.target_path == path) {
            return animation.samplers.at(static_cast<size_t>(channel.sampler));
        }
    }
    ADD_FAILURE() << "no " << path << " channel for node " << node;
    return kNone;
}

// walk.json with recorded names and a lens put on top, so the tests can ask the exported file for
// "Walker", "Eye" and 0.7. The refusal cases at the end of the file rely on these names in their
// messages too.
records::Scene Walk() {
    records::Scene scene = SceneFile("walk.json");
    scene.fromGltf = records::GltfSource{"walk.glb", "Eye", "Walker", ""};
    scene.yfov = 0.7;
    return scene;
}

TEST(ToGltfScene, TheModelWalksUnderItsRecordedNameWithTheCameraAndTheLocatorsBelowIt) {
    const gltf::Document document = Exported(Walk(), SampleKeys("orbit"));
    const int model = Node(document, "Walker");
    EXPECT_EQ(document.parents.at(static_cast<size_t>(model)), -1);
    for (const char* child : {"Eye", "fall", "sabel"}) {
        EXPECT_EQ(document.parents.at(static_cast<size_t>(Node(document, child))), model) << child;
    }
    const tinygltf::Node& camera = document.model.nodes.at(static_cast<size_t>(Node(document, "Eye")));
    ASSERT_GE(camera.camera, 0);
    EXPECT_DOUBLE_EQ(document.model.cameras.at(static_cast<size_t>(camera.camera)).perspective.yfov, 0.7);
    // The host moves the model a key at a time; the rig blends the camera between its keys.
    for (const char* path : {"translation", "rotation", "scale"}) {
        EXPECT_EQ(SamplerOf(document, model, path).interpolation, "STEP") << path;
    }
    for (const char* path : {"translation", "rotation"}) {
        EXPECT_EQ(SamplerOf(document, Node(document, "Eye"), path).interpolation, "LINEAR") << path;
    }
}

// The command reads the whole scene: its motion, its locators and the names from-gltf recorded.
TEST(ToGltfScene, TheCommandWritesTheScenesModelUnderItsRecordedName) {
    TempFolder folder;
    nlohmann::json scene = nlohmann::json::parse(ReadText(SHOTRIG_SOURCE_DIR "/scenes/walk.json"));
    // The names go into the JSON here, where Walk() sets fields of the parsed struct, so this test
    // also covers the reading of from_gltf.
    scene["from_gltf"] = {{"file", "walk.glb"}, {"camera", "Eye"}, {"follow", "Walker"}};
    folder.WriteFile("walk.json", scene.dump());
    const std::string output = (folder.path() / "walk.glb").string();
    std::ostringstream messages;
    ASSERT_EQ(tools::ToGltfCommand({SHOTRIG_SOURCE_DIR "/resource/animation/orbit.cam",
                                    (folder.path() / "walk.json").string(), output},
                                   messages),
              kExitOk)
        << messages.str();
    gltf::Document document;
    std::string error;
    ASSERT_TRUE(gltf::LoadDocument(output, &document, &error)) << error;
    const int model = Node(document, "Walker");
    EXPECT_EQ(document.parents.at(static_cast<size_t>(Node(document, "Eye"))), model);
    EXPECT_EQ(document.parents.at(static_cast<size_t>(Node(document, "sabel"))), model);
    EXPECT_EQ(SamplerOf(document, model, "translation").interpolation, "STEP");
}

// Names and lens are chosen separately. With no record both names are the defaults; an empty
// follow name, as in the world-frame case, gives the model its default name while the camera keeps
// the recorded "Cam"; a scene without yfov gets kDefaultYfov.
TEST(ToGltfScene, NamesAndLensAreTheScenesOrTheDefaults) {
    struct Case {
        const char* label;
        std::optional<records::GltfSource> source;
        std::optional<double> yfov;
        const char* model;
        const char* camera;
        double expectedYfov;
    } cases[] = {
        {"no record, no lens", std::nullopt, std::nullopt, gltf::kModelNodeName, gltf::kCameraNodeName,
         records::kDefaultYfov},
        {"recorded names and lens", records::GltfSource{"a.glb", "Cam", "Car", ""}, 0.5, "Car", "Cam", 0.5},
        {"a world-frame track", records::GltfSource{"a.glb", "Cam", "", ""}, 1.2, gltf::kModelNodeName, "Cam",
         1.2},
    };
    for (const Case& c : cases) {
        records::Scene scene;
        scene.fromGltf = c.source;
        scene.yfov = c.yfov;
        const gltf::Document document = Exported(scene, SampleKeys("dolly"));
        const int camera = Node(document, c.camera);
        EXPECT_EQ(document.parents.at(static_cast<size_t>(camera)), Node(document, c.model)) << c.label;
        const int lens = document.model.nodes.at(static_cast<size_t>(camera)).camera;
        ASSERT_GE(lens, 0) << c.label;
        EXPECT_DOUBLE_EQ(document.model.cameras.at(static_cast<size_t>(lens)).perspective.yfov,
                         c.expectedYfov)
            << c.label;
    }
}

// Bones that turn and rise while the model stands.
records::SceneMotion MovingBones(const records::Scene& scene) {
    records::SceneMotion motion;
    motion.rate = 4;
    for (int key = 0; key < 12; ++key) {
        std::vector<records::Matrix16> bones = scene.bones;
        // Bone 1 is replaced in a fresh copy of the scene's bones, so the others repeat unchanged
        // in each key, and the scene needs at least two. Key 0 puts it at height 1.4 unturned, key
        // 10 at 1.9 and turned 3 radians.
        bones[1] = HostRows(Placed({0, 1.4 + 0.05 * key, 0}, 0.3 * key, {1, 1, 1}));
        motion.bones.push_back(bones);
    }
    return motion;
}

// Frames of 20 ms, up to the end of the glTF's animation: past it a player holds the last pose
// where the rig goes on looping the track.
struct ShotCase {
    const char* label;
    records::Scene scene;
    std::vector<CameraKey> keys;
    // Frame n, counted from 1, falls at n times 20 ms: 149 frames end at 2.98 s and 299 at 5.98 s.
    uint32_t frames;
};

std::vector<ShotCase> ShotCases() {
    std::vector<ShotCase> cases;
    cases.push_back({"walking, one pass longer than the walk", Walk(), SampleKeys("orbit"), 290});
    // A pass of 2 s: the camera loops over the walk's 5 s as the rig loops the track.
    cases.push_back({"walking, the track looping", Walk(), SampleKeys("orbit", 31), 299});
    records::Scene tilting = Walk();
    tilting.motion = TiltingMotion();
    std::vector<CameraKey> swoop;
    // 46 keys have 45 gaps, 3 s at 15 keys a second, so the 149 frames of this case stop just
    // inside the first pass.
    for (size_t index = 0; index < 46; ++index) {
        swoop.push_back(Swoop(index));
    }
    cases.push_back({"tilting and growing at 7 keys a second", tilting, swoop, 149});
    records::Scene still = SceneFile("sample.json");
    still.motion = MovingBones(still);
    cases.push_back({"standing, its bones moving", still, SampleKeys("close_orbit"), 299});
    cases.push_back({"standing still", SceneFile("sample.json"), SampleKeys("dolly"), 149});
    return cases;
}

glm::dvec3 HostEye(const glm::dmat4& world) { return Mirror(glm::dvec3(world[3])); }
// A glTF camera looks down its own negative z axis, so the look is the third column negated. It is
// not normalised: a scale left in the camera's world would show as a wrong length.
glm::dvec3 HostLook(const glm::dmat4& world) { return Mirror(-glm::dvec3(world[2])); }

void ExpectNear(const glm::dvec3& actual, const Vector3& expected, const std::string& label) {
    EXPECT_NEAR(actual.x, expected.x, kScaledPoseTolerance) << label;
    EXPECT_NEAR(actual.y, expected.y, kScaledPoseTolerance) << label;
    EXPECT_NEAR(actual.z, expected.z, kScaledPoseTolerance) << label;
}

// Every frame's eye (the rig blends positions as glTF does), its look where the frame falls on
// a key (between keys the rig blends angles, glTF rotations), and the attached models on the
// locators, against what glTF's animation has at the frame's time.
TEST(ToGltfScene, TheCameraAndTheLocatorsStandWhereTheModulePlacesThem) {
    // Two results from the same scene and keys are compared: the module plays them frame by frame,
    // and the Animator poses the exported document at the same times. The loop variable is not
    // const because each scene gets its track name and frame settings here.
    for (ShotCase& c : ShotCases()) {
        TempFolder folder;
        c.scene.track = "shot";
        c.scene.frameMs = 20;
        c.scene.frames = c.frames;
        c.scene.realize = true;
        folder.WriteTrack("shot", c.keys);
        const devhost::PlayResult played = Play(c.scene, folder.root());
        ASSERT_EQ(played.status, devhost::PlayStatus::kPlayed) << c.label << ": " << played.message;

        const gltf::Document document = Exported(c.scene, c.keys);
        gltf::Animator animator(document, 0);
        std::string error;
        ASSERT_TRUE(animator.Prepare(&error)) << c.label << ": " << error;
        const std::string cameraName = c.scene.fromGltf ? c.scene.fromGltf->camera : gltf::kCameraNodeName;
        const int camera = Node(document, cameraName);
        // The order matters: entry 0 of a frame's attached models is compared with "fall", entry 1
        // with "sabel".
        const int locators[2] = {Node(document, "fall"), Node(document, "sabel")};
        size_t looks = 0;
        for (const records::FrameRecord& frame : played.frames) {
            ASSERT_TRUE(frame.camera) << c.label;
            const double seconds = static_cast<double>(frame.timeMs) / 1000.0;
            // The track starts again here: the rig's float clock arrives a hair before or after.
            if (std::fmod(static_cast<double>(frame.timeMs) * 15,
                          1000.0 * static_cast<double>(c.keys.size() - 1)) == 0) {
                // With 31 keys the divisor is 30000, and 2000 ms times 15 gives exactly that, so
                // the frames at 2000 and 4000 ms are left out. Both operands are whole numbers
                // that a double holds exactly, so comparing the remainder with 0 needs no
                // tolerance.
                continue;
            }
            const std::string at = std::string(c.label) + ", " + std::to_string(frame.timeMs) + " ms";
            const glm::dmat4 world = animator.World(camera, seconds);
            ExpectNear(HostEye(world), (*frame.camera)[0], at + ", eye");
            // Keys are 1000/15 ms apart, so 200 ms is three of them and each multiple of it falls
            // on a key.
            if (frame.timeMs % 200 == 0) {
                const Vector3& eye = (*frame.camera)[0];
                const Vector3& target = (*frame.camera)[1];
                // The difference is compared as it is, not as a direction: the target has to lie
                // one unit from the eye to match the unit axis of the glTF camera.
                ExpectNear(HostLook(world), {target.x - eye.x, target.y - eye.y, target.z - eye.z},
                           at + ", look");
                ++looks;
            }
            for (size_t entry = 0; entry < 2; ++entry) {
                ASSERT_TRUE(frame.attached[entry]) << at;
                const records::Matrix16 placed = gltf::HostWorldOf(animator.World(locators[entry], seconds));
                for (size_t index = 0; index < 16; ++index) {
                    // The fourth column is no part of a placement.
                    if (index % 4 != 3) {
                        EXPECT_NEAR(placed[index], (*frame.attached[entry])[index], kScaledPoseTolerance)
                            << at << ", locator " << entry << ", element " << index;
                    }
                }
            }
        }
        // Without this, a shot with no frame on a multiple of 200 ms would pass with its look
        // never compared.
        EXPECT_GT(looks, 0u) << c.label;
    }
}

// Each case damages one part of a request that is otherwise fit to export, then expects a message
// that identifies the part by its index, name or value.
TEST(ToGltfScene, RefusesWhatNoGltfHoldsNamingIt) {
    struct Case {
        const char* label;
        std::function<void(gltf::ToGltfRequest*)> spoil;
        const char* message;
    } cases[] = {
        {"a sheared motion key", [](gltf::ToGltfRequest* request) { request->motion->world[3][4] = 0.5f; },
         "the model's motion key 3 shears its axes"},
        {"a flat motion key",
         [](gltf::ToGltfRequest* request) {
             // Elements 4 to 7 are the second row of key 2; with them at zero the matrix flattens
             // the model and has no inverse. The sheared case changes a single element of that
             // row, which leaves the matrix invertible but its axes no longer square.
             for (int column = 0; column < 4; ++column) {
                 request->motion->world[2][static_cast<size_t>(4 + column)] = 0;
             }
         },
         "the model's motion key 2 cannot be inverted"},
        {"a motion key not finite", [](gltf::ToGltfRequest* request) { request->motion->world[1][12] = NAN; },
         "the model's motion key 1 holds a number that is not finite"},
        {"a locator on a bone the model lacks",
         [](gltf::ToGltfRequest* request) { request->locators[1].bone = 5; },
         "locator 1 (\"sabel\") is on bone 5; the model has 2"},
        {"the camera named as the model",
         [](gltf::ToGltfRequest* request) { request->cameraName = request->modelName; },
         "the model and the camera are both named \"Walker\""},
        {"a locator named as the camera",
         [](gltf::ToGltfRequest* request) { request->locators[0].name = "Eye"; },
         "the camera and a locator are both named \"Eye\""},
        {"a lens of nothing", [](gltf::ToGltfRequest* request) { request->yfov = 0; },
         "a field of view of 0"},
        {"a lens of half a turn", [](gltf::ToGltfRequest* request) { request->yfov = kExactPi; },
         "a field of view of 3.14"},
        {"a motion rate out of range", [](gltf::ToGltfRequest* request) { request->motion->rate = 0; },
         "the model's motion has 0 keys a second"},
    };
    for (const Case& c : cases) {
        // The request is built anew for each case, so that one case's damage does not reach the
        // next.
        gltf::ToGltfRequest request = gltf::RequestOfScene(Walk());
        request.keys = SampleKeys("dolly");
        c.spoil(&request);
        std::string bytes, error;
        EXPECT_FALSE(gltf::TrackToGltf(request, &bytes, &error)) << c.label;
        // The search is for a fragment, so "a field of view of 3.14" also matches a value printed
        // with more digits.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.label << " gave: " << error;
    }
}

}  // namespace
