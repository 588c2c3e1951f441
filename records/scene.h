// A scene for the development host: the track to play, the frames to run, the character's
// action, the services and the followed model with its skeleton and locators. The scene file
// (tools/scene_file.h) reads and writes it; the development host plays it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "records/geometry.h"
#include "rules/shotrig_api.h"

namespace records {

// Frames a scene may ask for, by its key or by shotrig-play's flag: 38 days at 33 ms a frame.
constexpr uint32_t kMostSceneFrames = 100000000;

// The followed model's motion: its world matrix, its bones or both as keys at `rate` keys a
// second from time zero (rules/motion.h: each frame shows the last key at or before its time).
// A part with no keys stays still, as the model's `world` or `bones` give it.
struct SceneMotion {
    double rate = 0;
    std::vector<Matrix16> world;
    // Each key all bones, as many in every key.
    std::vector<std::vector<Matrix16>> bones;

    size_t KeyCount() const { return world.empty() ? bones.size() : world.size(); }
};

struct SceneLocator {
    std::string name;
    int32_t bone = 0;
    Matrix16 local = kIdentityMatrix;
};

// How camtrack from-gltf made the scene's track, so that a new export can make it again the same
// way (the eye height is the scene's act_type's).
struct GltfSource {
    // The glTF file; a relative path is taken from the scene file's folder.
    std::string file;
    std::string camera;
    // Empty: the keys are in the world's frame.
    std::string follow;
    // Empty: the file's one animation.
    std::string animation;
};

// The camera's vertical field of view, in radians as glTF gives it, when a scene does not say.
constexpr double kDefaultYfov = 1.0471975511965976;

struct Scene {
    std::string track = "orbit";
    uint32_t frames = 150;
    uint32_t frameMs = kDefaultFrameMs;
    // Absent: the character has no "act.type" attribute.
    std::optional<std::string> actType;
    bool realize = false;
    // A service set to false is missing from the host.
    std::map<std::string, bool> services;
    Matrix16 world = kIdentityMatrix;
    std::vector<Matrix16> bones;
    std::vector<SceneLocator> locators;
    std::optional<SceneMotion> motion;
    std::optional<GltfSource> fromGltf;
    // The lens the shot was made with (radians, above 0 and below pi); absent: kDefaultYfov.
    std::optional<double> yfov;
};

// Where the model stands before its first frame: its motion's first key for a part that moves.
inline const Matrix16& StartWorld(const Scene& scene) {
    return scene.motion && !scene.motion->world.empty() ? scene.motion->world.front() : scene.world;
}
inline const std::vector<Matrix16>& StartBones(const Scene& scene) {
    return scene.motion && !scene.motion->bones.empty() ? scene.motion->bones.front() : scene.bones;
}

}  // namespace records
