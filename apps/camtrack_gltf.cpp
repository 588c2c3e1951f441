#include "apps/camtrack_gltf.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>

#include "apps/exit_codes.h"
#include "shotrig/eye_height.h"
#include "shotrig/shotrig_api.h"
#include "tools/gltf_track.h"
#include "tools/output_file.h"
#include "tools/scene_file.h"
#include "tools/track_file.h"

namespace tools {

namespace {

namespace fs = std::filesystem;

bool EndsWith(const std::string& text, const std::string& tail) {
    if (text.size() < tail.size()) {
        return false;
    }
    std::string end = text.substr(text.size() - tail.size());
    for (char& letter : end) {
        letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    return end == tail;
}

// The act type a scene needs for an eye height, when the host has one for it. The height given
// is a double; the host's are floats, so "1.2" names the sitting height.
bool ActOfEyeHeight(double height, std::optional<std::string>* act) {
    const char* actionType = nullptr;
    if (std::fabs(height) > std::numeric_limits<float>::max() ||
        !ActionOfEyeHeight(static_cast<float>(height), &actionType)) {
        return false;
    }
    *act = actionType != nullptr ? std::optional<std::string>(actionType) : std::nullopt;
    return true;
}

}  // namespace

double EyeHeightOfAct(const std::string& act) { return EyeHeightOfAction(act.c_str()); }

int FromGltfCommand(const FromGltfOptions& options, std::ostream& messages) {
    auto fail = [&](const std::string& problem, int code) {
        messages << "camtrack: " << problem << "\n";
        return code;
    };
    std::optional<std::string> act = options.act;
    double eyeHeight = kDefaultEyeHeight;
    if (options.act) {
        eyeHeight = EyeHeightOfAct(*options.act);
    } else if (options.eyeHeight) {
        eyeHeight = *options.eyeHeight;
        if (!std::isfinite(eyeHeight)) {
            return fail("--eye-height must be a finite number", kExitBadInput);
        }
        if (!options.scene.empty() && !ActOfEyeHeight(eyeHeight, &act)) {
            return fail("a scene cannot play eye height " + std::to_string(eyeHeight) +
                            ": the host lifts the eye by 1.2 (sit), 1.0 (gov) or 1.5; use --act",
                        kExitBadInput);
        }
        if (!options.scene.empty()) {
            // The height the scene's host will add, to the last bit.
            eyeHeight = EyeHeightOfAction(act ? act->c_str() : nullptr);
        }
    }
    const std::string trackName = fs::path(options.output).stem().string();
    if (!options.scene.empty() && !EndsWith(options.output, kTrackExtension)) {
        return fail(options.output + ": a track that a scene plays ends in .cam", kExitBadInput);
    }

    gltf::FromGltfRequest request;
    request.path = options.input;
    request.camera = options.camera;
    request.follow = options.follow;
    request.animation = options.animation;
    request.eyeHeight = eyeHeight;
    gltf::FromGltfResult result;
    std::string error;
    if (!gltf::TrackFromGltf(request, &result, &error)) {
        return fail(error, kExitBadInput);
    }
    if (result.followMoves && !options.scene.empty()) {
        result.warnings.push_back(
            "the follow node moves; the scene holds the model where it is at the first key");
    }
    for (const std::string& warning : result.warnings) {
        messages << "camtrack: warning: " << options.input << ": " << warning << "\n";
    }

    const std::vector<CameraKey>& keys = result.keys;
    if (!WriteFileAtomically(options.output, EncodeTrack(keys), &error)) {
        return fail(error, kExitIoFailure);
    }
    if (options.scene.empty()) {
        return kExitOk;
    }
    const double passMs = static_cast<double>(keys.size() - 1) * 1000.0 / kKeysPerSecond;
    // One pass, the last frame before the track starts again.
    const uint32_t frames =
        std::max<uint32_t>(1, static_cast<uint32_t>(std::floor(passMs / kDefaultFrameMs)));
    records::Scene scene;
    scene.track = trackName;
    scene.frames = frames;
    scene.frameMs = kDefaultFrameMs;
    scene.actType = act;
    std::copy(result.followWorld.begin(), result.followWorld.end(), scene.world.begin());
    if (!WriteFileAtomically(options.scene, SceneText(scene), &error)) {
        std::error_code ignored;
        fs::remove(options.output, ignored);
        return fail(error, kExitIoFailure);
    }
    // A scene names its track; shotrig-play looks for it under its resource root.
    const fs::path folder = fs::absolute(options.output).parent_path();
    if (folder.filename() == "animation" && folder.parent_path().filename() == "resource") {
        messages << "camtrack: preview with: shotrig-play --scene " << options.scene << " --resources "
                 << folder.parent_path().parent_path().string() << "\n";
    } else {
        messages << "camtrack: the scene plays the track \"" << trackName
                 << "\", which shotrig-play finds as ROOT/resource/animation/" << trackName
                 << ".cam with --resources ROOT\n";
    }
    return kExitOk;
}

int ToGltfCommand(const ToGltfOptions& options, std::ostream& messages) {
    auto fail = [&](const std::string& problem, int code) {
        messages << "camtrack: " << problem << "\n";
        return code;
    };
    const bool binary = EndsWith(options.output, ".glb");
    if (!binary && !EndsWith(options.output, ".gltf")) {
        return fail(options.output + ": the output ends in .gltf or .glb", kExitBadInput);
    }
    TrackData track;
    std::string error;
    if (!ReadTrackFile(options.track, &track, &error)) {
        return fail(error, kExitBadInput);
    }
    records::Scene scene;
    if (!options.scene.empty()) {
        std::ifstream in(options.scene, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        if (!in || !tools::ParseScene(text.str(), &scene, &error)) {
            return fail(options.scene + ": " + (in ? error : "cannot open the file"), kExitBadInput);
        }
    }
    gltf::ToGltfRequest request;
    request.keys.assign(track.keys.begin(), track.keys.end());
    std::copy(scene.world.begin(), scene.world.end(), request.world.begin());
    request.eyeHeight = scene.actType ? EyeHeightOfAct(*scene.actType) : kDefaultEyeHeight;
    request.name = fs::path(options.track).stem().string();
    request.binary = binary;
    std::string bytes;
    if (!gltf::TrackToGltf(request, &bytes, &error)) {
        return fail(options.track + ": " + error, kExitBadInput);
    }
    return WriteFileAtomically(options.output, bytes, &error) ? kExitOk : fail(error, kExitIoFailure);
}

GltfCommands::GltfCommands(CLI::App& app) {
    fromCommand_ = app.add_subcommand(
        "from-gltf",
        "sample a glTF camera at 15 keys a second into a track, in the follow node's frame, without the "
        "eye height the host adds");
    fromCommand_->add_option("SCENE", from_.input, "the .gltf or .glb file")->required();
    fromCommand_->add_option("--camera", from_.camera, "the camera node, or a node above one camera")
        ->required();
    fromCommand_->add_option("--follow", from_.follow, "the node the rig follows (default: the world)");
    actOption_ =
        fromCommand_->add_option("--act", act_, "the character's act.type, which sets the eye height");
    eyeHeightOption_ =
        fromCommand_->add_option("--eye-height", eyeHeight_, "the eye height to take off (default 1.5)");
    actOption_->excludes(eyeHeightOption_);
    fromCommand_->add_option("--animation", from_.animation, "the animation (default: the file's only one)");
    fromCommand_->add_option("-o,--out", from_.output, "the .cam file")->required();
    fromCommand_->add_option("--scene", from_.scene,
                             "also write a shotrig-play scene that previews the track");

    toCommand_ = app.add_subcommand(
        "to-gltf", "write a track as a glTF camera animated at every key, the model and the eye path");
    toCommand_->add_option("TRACK", to_.track, "the .cam file")->required();
    toCommand_->add_option("--scene", to_.scene, "a shotrig-play scene: the model's world and act.type");
    toCommand_->add_option("-o,--out", to_.output, "the .gltf or .glb file")->required();
}

std::optional<int> GltfCommands::Run() const {
    if (*fromCommand_) {
        FromGltfOptions options = from_;
        if (*actOption_) {
            options.act = act_;
        }
        if (*eyeHeightOption_) {
            options.eyeHeight = eyeHeight_;
        }
        return FromGltfCommand(options, std::cerr);
    }
    if (*toCommand_) {
        return ToGltfCommand(to_, std::cerr);
    }
    return std::nullopt;
}

}  // namespace tools
