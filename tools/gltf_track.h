// Camera tracks from and to glTF: the camera's world pose sampled at the track's 15 keys a
// second, in the followed node's frame, without the eye height the host adds along the world's y.
#pragma once

#include <string>
#include <vector>

#include "shotrig/camera_key.h"
#include "tools/gltf_frames.h"

namespace gltf {

struct FromGltfRequest {
    std::string path;
    // A camera node, or a node above exactly one camera.
    std::string camera;
    // Empty: the keys are in the world's frame.
    std::string follow;
    // Empty: the file's one animation.
    std::string animation;
    double eyeHeight = 0;
};

struct FromGltfResult {
    std::vector<CameraKey> keys;
    // The follow node at the first key, as the host keeps a model's world matrix.
    HostMatrix followWorld{};
    bool followMoves = false;
    std::vector<std::string> warnings;
};

// False with an error that names the file and what is wrong.
bool TrackFromGltf(const FromGltfRequest& request, FromGltfResult* result, std::string* error);

struct ToGltfRequest {
    std::vector<CameraKey> keys;
    HostMatrix world{};
    double eyeHeight = 0;
    std::string name;
    bool binary = false;
};

// A camera node under a "Model" node, animated with one LINEAR key per track key, and the eye
// path as a line strip.
bool TrackToGltf(const ToGltfRequest& request, std::string* bytes, std::string* error);

constexpr char kModelNodeName[] = "Model";
constexpr char kCameraNodeName[] = "Camera";
constexpr char kEyePathNodeName[] = "EyePath";

}  // namespace gltf
