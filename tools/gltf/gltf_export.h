// A track written as glTF: the followed model as a node ("Model", or the name the scene recorded)
// with the scene's world matrix, or animated in steps by its motion; its locators as nodes below
// it; the camera below it too, animated with LINEAR keys (the played pose, eye height included)
// at every track key, over as many passes as the motion lasts; and the eye path in the world as a
// line strip "EyePath". The camera's keys are written as they are made: memory stays near the
// track's and the motion's.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/scene.h"
#include "rules/camera_key.h"
#include "rules/clock.h"
#include "tools/gltf/gltf_frames.h"

namespace gltf {

constexpr char kModelNodeName[] = "Model";
constexpr char kCameraNodeName[] = "Camera";
constexpr char kEyePathNodeName[] = "EyePath";

// glTF's key times are 32-bit floats: past 2^20 s two neighbouring keys may share a time, so
// longer tracks are refused.
constexpr size_t kMostGltfKeys = static_cast<size_t>(kKeysPerSecond) << 20;

// Takes the file's bytes piece by piece; false with an error stops the writing.
using ByteSink = std::function<bool(std::string_view bytes, std::string* error)>;

struct ToGltfRequest {
    std::vector<CameraKey> keys;
    records::Matrix16 world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double eyeHeight = 0;
    // The animation's name; any bytes (what is not UTF-8 becomes U+FFFD).
    std::string name;
    bool binary = false;
    // The followed model's and the camera's nodes, under the names the scene recorded for them.
    std::string modelName = kModelNodeName;
    std::string cameraName = kCameraNodeName;
    // The camera's vertical field of view, radians.
    double yfov = records::kDefaultYfov;
    // The model's still bones (none: one, the identity), the locators on them, and its motion.
    std::vector<records::Matrix16> bones;
    std::vector<records::SceneLocator> locators;
    std::optional<records::SceneMotion> motion;
};

// What a scene gives the glTF (all but the keys and the animation's name): the model's world,
// skeleton, motion and recorded name, the camera's recorded name, the lens and the eye height.
ToGltfRequest RequestOfScene(const records::Scene& scene);

// Refuses, naming the key or the matrix, a track with fewer than two keys, with more than
// kMostGltfKeys, with a key that is not finite, and a world whose numbers or whose poses would not
// fit a float: a glTF holds no number that is not finite. Refuses too a motion or a locator that
// no glTF animation holds (tools/gltf/gltf_shot.h), a lens outside (0, pi), and two nodes of one
// name, which a reader could not tell apart.
bool CheckTrackForGltf(const ToGltfRequest& request, std::string* error);

// The whole file to the sink (CheckTrackForGltf first).
bool WriteTrackGltf(const ToGltfRequest& request, const ByteSink& sink, std::string* error);

// The whole file in one string.
bool TrackToGltf(const ToGltfRequest& request, std::string* bytes, std::string* error);

}  // namespace gltf
