// Tracks through to-gltf and back through from-gltf: every key comes back, and the eye path is
// the eye the module plays.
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
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_track.h"

namespace {

using namespace gltf_test;

struct RoundTripCase {
    const char* label;
    glm::dmat4 follow;
    std::optional<std::string> act;
    const char* extension;
};

TEST(GltfRoundTrip, ToGltfThenFromGltfGivesBackTheKeys) {
    const RoundTripCase cases[] = {
        {"world, standing, text", kStill, std::nullopt, ".gltf"},
        {"moved model, sitting, binary", Placed({2, 0, -1}, 0, {1, 1, 1}), "sit", ".glb"},
        {"turned and scaled model, gov", kTurnedAndScaled, "GOV", ".gltf"},
    };
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < 61; ++index) {
        keys.push_back(Swoop(index));
    }
    for (const RoundTripCase& c : cases) {
        TempFolder folder;
        const std::string track = (folder.path() / "swoop.cam").string();
        WriteKeys(track, keys);
        nlohmann::json scene = {{"model", {{"world", HostRows(c.follow)}}}};
        if (c.act) {
            scene["act_type"] = *c.act;
        }
        folder.WriteFile("scene.json", scene.dump());

        std::ostringstream messages;
        const std::string gltfPath = (folder.path() / (std::string("swoop") + c.extension)).string();
        ASSERT_EQ(tools::ToGltfCommand({track, (folder.path() / "scene.json").string(), gltfPath}, messages),
                  kExitOk)
            << messages.str();
        tools::FromGltfOptions from;
        from.input = gltfPath;
        from.camera = gltf::kCameraNodeName;
        from.follow = gltf::kModelNodeName;
        from.act = c.act;
        from.output = (folder.path() / "back.cam").string();
        ASSERT_EQ(tools::FromGltfCommand(from, messages), kExitOk) << messages.str();
        ExpectSameKeys(ReadKeys(from.output), keys, c.label);
        EXPECT_EQ(messages.str().find("warning"), std::string::npos) << messages.str();
    }
}

// The played camera, to-gltf's eye path and its camera node all show the same eyes.
TEST(GltfRoundTrip, TheEyePathIsThePlayedEye) {
    TempFolder folder;
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < 31; ++index) {
        keys.push_back(Swoop(index * 2));
    }
    folder.WriteTrack("swoop", keys);
    gltf::ToGltfRequest request;
    request.keys = keys;
    const records::Matrix16 world = HostRows(kTurnedAndScaled);
    std::copy(world.begin(), world.end(), request.world.begin());
    request.eyeHeight = 1.2;
    std::string bytes, error;
    ASSERT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
    tinygltf::Model model;
    tinygltf::TinyGLTF loader;
    std::string warning;
    ASSERT_TRUE(loader.LoadASCIIFromString(&model, &error, &warning, bytes.data(),
                                           static_cast<unsigned int>(bytes.size()), ""))
        << error;
    ASSERT_EQ(model.meshes.size(), 1u);
    const tinygltf::Accessor& accessor =
        model.accessors[model.meshes[0].primitives[0].attributes.at("POSITION")];
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    const float* eyes = reinterpret_cast<const float*>(model.buffers[0].data.data() + view.byteOffset);

    records::Scene scene;
    scene.track = "swoop";
    // 200 ms is three keys; the frames stop before the track wraps.
    scene.frames = 9;
    scene.frameMs = 200;
    scene.actType = "sit";
    scene.world = world;
    const devhost::PlayResult result = Play(scene, folder.root());
    ASSERT_EQ(result.status, devhost::PlayStatus::kPlayed) << result.message;
    ASSERT_EQ(accessor.count, keys.size());
    for (size_t frame = 0; frame < result.frames.size(); ++frame) {
        const size_t key = 3 * (frame + 1);
        const Vector3& eye = (*result.frames[frame].camera)[0];
        EXPECT_NEAR(eye.x, -eyes[3 * key], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(eye.y, eyes[3 * key + 1], kScaledPoseTolerance) << frame;
        EXPECT_NEAR(eye.z, eyes[3 * key + 2], kScaledPoseTolerance) << frame;
    }
}

// The camera under a model that walks (and one that tilts and grows, whose eye height's offset
// in its frame changes between keys): from-gltf following the model gives back every key.
TEST(GltfRoundTrip, TheCameraUnderAMovingModelComesBackAsItsKeys) {
    records::Scene walk;
    std::string error;
    ASSERT_TRUE(tools::ReadSceneFile(SHOTRIG_SOURCE_DIR "/scenes/walk.json", &walk, &error)) << error;
    walk.fromGltf = records::GltfSource{"walk.glb", "Eye", "Walker", ""};
    // Four seconds, one pass of the track: a longer walk loops the camera, and from-gltf makes a
    // track of the passes.
    walk.motion->world.resize(21);
    records::Scene tilting = walk;
    tilting.motion = TiltingMotion();
    const struct {
        const char* label;
        const records::Scene& scene;
    } cases[] = {{"walking", walk}, {"tilting and growing", tilting}};
    std::vector<CameraKey> keys;
    for (size_t index = 0; index < 61; ++index) {
        keys.push_back(Swoop(index));
    }
    for (const auto& c : cases) {
        gltf::ToGltfRequest request = gltf::RequestOfScene(c.scene);
        request.keys = keys;
        request.binary = true;
        std::string bytes;
        ASSERT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << c.label << ": " << error;
        gltf::Document document;
        ASSERT_TRUE(gltf::LoadDocumentFromBytes(std::move(bytes), ".", &document, &error)) << error;
        gltf::FromGltfRequest back;
        back.camera = "Eye";
        back.follow = "Walker";
        back.eyeHeight = request.eyeHeight;
        gltf::FromGltfResult result;
        ASSERT_TRUE(gltf::TrackFromDocument(document, back, &result, &error)) << c.label << ": " << error;
        ExpectSameKeys(result.keys, keys, c.label);
    }
}

// Every sample track, through a glTF and back.
TEST(GltfRoundTrip, SampleTracksComeBackAsTheyWere) {
    for (const char* name : {"orbit", "close_orbit", "dolly"}) {
        TempFolder folder;
        const std::string track = std::string(SHOTRIG_SOURCE_DIR "/resource/animation/") + name + ".cam";
        const std::string scene = SHOTRIG_SOURCE_DIR "/scenes/sample.json";
        const std::string gltfPath = (folder.path() / "sample.glb").string();
        std::ostringstream messages;
        ASSERT_EQ(tools::ToGltfCommand({track, scene, gltfPath}, messages), kExitOk) << messages.str();
        tools::FromGltfOptions from;
        from.input = gltfPath;
        from.camera = gltf::kCameraNodeName;
        from.follow = gltf::kModelNodeName;
        from.act = "sit";
        from.output = (folder.path() / "back.cam").string();
        ASSERT_EQ(tools::FromGltfCommand(from, messages), kExitOk) << messages.str();
        ExpectSameKeys(ReadKeys(from.output), ReadKeys(track), name);
    }
}

// Key times are 32-bit floats: a million keys in, two neighbours' times are 1/128 s apart as
// floats while keys are 1/15 s apart. Every key comes back, without a warning, and so do
// positions that use a float's every digit (1e7 + 1).
TEST(GltfRoundTrip, AMillionKeysComeBackWithinTheirLastDigits) {
    constexpr size_t kKeys = 1000000;
    gltf::ToGltfRequest request;
    request.keys.reserve(kKeys);
    for (size_t index = 0; index < kKeys; ++index) {
        const double t = static_cast<double>(index) / 15.0;
        request.keys.push_back(
            {static_cast<float>(3 * std::sin(t)), static_cast<float>(1e7 + double(index % 3)),
             static_cast<float>(50 * std::cos(t / 100)), static_cast<float>(1.2 * std::sin(t / 7)),
             static_cast<float>(2.5 * std::sin(t / 50)), static_cast<float>(0.3 * std::cos(t))});
    }
    request.eyeHeight = 1.5;
    request.binary = true;
    std::string bytes, error;
    ASSERT_TRUE(gltf::TrackToGltf(request, &bytes, &error)) << error;
    gltf::Document document;
    ASSERT_TRUE(gltf::LoadDocumentFromBytes(std::move(bytes), ".", &document, &error)) << error;
    gltf::FromGltfRequest back;
    back.camera = gltf::kCameraNodeName;
    back.follow = gltf::kModelNodeName;
    back.eyeHeight = 1.5;
    gltf::FromGltfResult result;
    ASSERT_TRUE(gltf::TrackFromDocument(document, back, &result, &error)) << error;
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
    ExpectSameKeys(result.keys, request.keys, "a million keys");
}

// Why to-gltf stops at kMostGltfKeys: below it, the float times of keys 1/15 s apart all differ
// (and so each sample time finds its own key); past 2^20 s two keys share a time.
TEST(GltfRoundTrip, KeyTimesStayApartUpToTheLongestTrackAGltfHolds) {
    const auto time = [](size_t index) { return static_cast<float>(static_cast<double>(index) / 15.0); };
    size_t shared = 0;
    for (size_t index = 1; index < gltf::kMostGltfKeys; ++index) {
        shared += time(index) <= time(index - 1) ? 1 : 0;
    }
    EXPECT_EQ(shared, 0u);
    for (size_t index = 2 * gltf::kMostGltfKeys; index < 2 * gltf::kMostGltfKeys + 100; ++index) {
        shared += time(index) <= time(index - 1) ? 1 : 0;
    }
    EXPECT_GT(shared, 0u);
}

}  // namespace
