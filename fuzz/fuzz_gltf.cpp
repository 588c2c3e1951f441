// glTF files of any bytes through camtrack's reader: the input's JSON as a .gltf and, with the
// bytes after its first NUL as the BIN chunk, framed as a .glb; the input as it is, too. Whatever
// is read gives keys that are all finite, and a track made of them goes through to-gltf and back.
#include <cmath>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_input.h"
#include "tools/gltf/glb_container.h"
#include "tools/gltf/gltf_animator.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_export.h"
#include "tools/gltf/gltf_import.h"

namespace {

// Buffers named by URI are looked for where there is nothing.
constexpr char kNoFolder[] = "/nonexistent/fuzz_gltf";
// Enough keys to reach every path, few enough to stay fast.
constexpr size_t kMostKeys = 600;

bool Finite(const CameraKey& key) {
    return std::isfinite(key.x) && std::isfinite(key.y) && std::isfinite(key.z) && std::isfinite(key.ax) &&
           std::isfinite(key.ay) && std::isfinite(key.az);
}

std::string Padded(std::string bytes, char with) {
    bytes.append((4 - bytes.size() % 4) % 4, with);
    return bytes;
}

bool FiniteMatrix(const records::Matrix16& matrix) {
    for (const float value : matrix) {
        if (!std::isfinite(value)) {
            return false;
        }
    }
    return true;
}

// The model a scene is given: finite, every locator on a bone it has, a motion key a track key.
bool SoundModel(const gltf::FollowedModel& model, size_t keyCount) {
    bool sound = FiniteMatrix(model.world);
    for (const records::Matrix16& bone : model.bones) {
        sound = sound && FiniteMatrix(bone);
    }
    if (model.motion) {
        const records::SceneMotion& motion = *model.motion;
        sound = sound && motion.KeyCount() == keyCount &&
                (motion.world.empty() || motion.world.size() == keyCount) &&
                (motion.bones.empty() || motion.bones.size() == keyCount);
        for (const records::Matrix16& world : motion.world) {
            sound = sound && FiniteMatrix(world);
        }
        for (const std::vector<records::Matrix16>& bones : motion.bones) {
            sound = sound && bones.size() == model.locators.size();
            for (const records::Matrix16& bone : bones) {
                sound = sound && FiniteMatrix(bone);
            }
        }
    }
    const size_t bones =
        model.motion && !model.motion->bones.empty() ? model.locators.size() : model.bones.size();
    for (const records::SceneLocator& locator : model.locators) {
        sound = sound && locator.bone >= 0 && static_cast<size_t>(locator.bone) < bones;
    }
    return sound;
}

void Check(const std::string& bytes, uint8_t flags) {
    gltf::Document document;
    std::string error;
    if (!gltf::LoadDocumentFromBytes(bytes, kNoFolder, &document, &error)) {
        if (error.empty()) {
            std::abort();
        }
        return;
    }
    const auto& nodes = document.model.nodes;
    if (nodes.empty()) {
        return;
    }
    gltf::FromGltfRequest request;
    request.camera = nodes[flags % nodes.size()].name;
    if (flags & 0x80) {
        request.follow = nodes[(flags >> 3) % nodes.size()].name;
    }
    static const double kHeights[] = {0, 1.2, 1.5, 1e39};
    request.eyeHeight = kHeights[(flags >> 5) & 3];
    request.mostKeys = kMostKeys;
    request.recordFollowed = true;
    gltf::FromGltfResult result;
    if (!gltf::TrackFromDocument(document, request, &result, &error)) {
        if (error.empty()) {
            std::abort();
        }
        return;
    }
    if (!SoundModel(result.followed, result.keyCount)) {
        std::abort();
    }
    if (result.keys.size() != result.keyCount || result.keys.empty() || result.keys.size() > kMostKeys) {
        std::abort();
    }
    for (const CameraKey& key : result.keys) {
        if (!Finite(key)) {
            std::abort();
        }
    }
    if (result.keys.size() < 2) {
        return;
    }
    if (!request.follow.empty()) {
        // The followed model goes out again as to-gltf writes a scene's: refused with a reason, or
        // a file whose animation plays.
        records::Scene scene;
        gltf::PutInScene(result, true, &scene);
        scene.fromGltf = records::GltfSource{"", request.camera, request.follow, ""};
        gltf::ToGltfRequest shot = gltf::RequestOfScene(scene);
        shot.keys = result.keys;
        shot.binary = (flags & 1) != 0;
        std::string shotBytes;
        if (!gltf::TrackToGltf(shot, &shotBytes, &error)) {
            if (error.empty()) {
                std::abort();
            }
        } else {
            gltf::Document shotDocument;
            if (!gltf::LoadDocumentFromBytes(shotBytes, kNoFolder, &shotDocument, &error)) {
                std::abort();
            }
            gltf::Animator animator(shotDocument, 0);
            if (!animator.Prepare(&error)) {
                std::abort();
            }
        }
    }
    gltf::ToGltfRequest back;
    back.keys = result.keys;
    back.eyeHeight = request.eyeHeight;
    back.name = request.camera;
    back.binary = (flags & 1) != 0;
    std::string written;
    if (!gltf::TrackToGltf(back, &written, &error)) {
        // Only a pose that does not fit a float once the eye height is added may be refused.
        if (error.find("does not fit a 32-bit float") == std::string::npos) {
            std::abort();
        }
        return;
    }
    gltf::Document again;
    gltf::FromGltfRequest reread;
    reread.camera = gltf::kCameraNodeName;
    reread.follow = gltf::kModelNodeName;
    reread.eyeHeight = request.eyeHeight;
    gltf::FromGltfResult keys;
    if (!gltf::LoadDocumentFromBytes(written, kNoFolder, &again, &error) ||
        !gltf::TrackFromDocument(again, reread, &keys, &error) || keys.keys.size() != result.keys.size()) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput input(data, size);
    const uint8_t flags = input.Byte();
    const std::string rest = input.Rest();
    const size_t split = rest.find('\0');
    const std::string json = rest.substr(0, split);
    const std::string bin = split == std::string::npos ? std::string() : rest.substr(split + 1);
    Check(json, flags);
    Check(gltf::JoinGlb(Padded(json, ' '), Padded(bin, '\0'), split != std::string::npos), flags);
    if (gltf::LooksLikeGlb(rest)) {
        Check(rest, flags);
    }
    return 0;
}
