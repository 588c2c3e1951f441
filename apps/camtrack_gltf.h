// camtrack's glTF commands: from-gltf samples a camera in a glTF file into a track (and a scene
// that previews it), to-gltf writes a track as an animated glTF camera.
#pragma once

#include <CLI/CLI.hpp>
#include <optional>
#include <ostream>
#include <string>

#include "apps/camtrack_command.h"

namespace tools {

struct FromGltfOptions {
    std::string input;
    std::string camera;
    std::string follow;
    std::string animation;
    std::optional<std::string> act;
    std::optional<double> eyeHeight;
    std::string output;
    std::string scene;
};

struct ToGltfOptions {
    std::string track;
    std::string scene;
    std::string output;
};

// Exit statuses of apps/exit_codes.h; messages and warnings go to `messages`.
int FromGltfCommand(const FromGltfOptions& options, std::ostream& messages);
int ToGltfCommand(const ToGltfOptions& options, std::ostream& messages);

// The eye height the rig adds for a character's "act.type".
double EyeHeightOfAct(const std::string& act);

// The two commands, "from-gltf" and "to-gltf", added to camtrack's command line.
CamtrackCommand AddFromGltf(CLI::App& parent);
CamtrackCommand AddToGltf(CLI::App& parent);

}  // namespace tools
