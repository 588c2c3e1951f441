// A track written as glTF: a node "Model" with the scene's world matrix, under it a camera node
// "Camera" animated with one LINEAR key per track key (the played pose, eye height included), and
// the eye path as a line strip "EyePath". Written as it is made: memory stays near the track's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "rules/camera_key.h"
#include "tools/gltf/gltf_frames.h"

namespace gltf {

constexpr char kModelNodeName[] = "Model";
constexpr char kCameraNodeName[] = "Camera";
constexpr char kEyePathNodeName[] = "EyePath";

// glTF's key times are 32-bit floats: past 2^20 s two keys 1/15 s apart may share a time, so
// longer tracks are refused.
constexpr size_t kMostGltfKeys = size_t{15} << 20;

// Takes the file's bytes piece by piece; false with an error stops the writing.
using ByteSink = std::function<bool(std::string_view bytes, std::string* error)>;

struct ToGltfRequest {
    std::vector<CameraKey> keys;
    records::Matrix16 world{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    double eyeHeight = 0;
    // The animation's name; any bytes (what is not UTF-8 becomes U+FFFD).
    std::string name;
    bool binary = false;
};

// Refuses, naming the key or the matrix, a track with fewer than two keys, with more than
// kMostGltfKeys, with a key that is not finite, and a world whose numbers or whose poses would not
// fit a float: a glTF holds no number that is not finite.
bool CheckTrackForGltf(const ToGltfRequest& request, std::string* error);

// The whole file to the sink (CheckTrackForGltf first).
bool WriteTrackGltf(const ToGltfRequest& request, const ByteSink& sink, std::string* error);

// The whole file in one string.
bool TrackToGltf(const ToGltfRequest& request, std::string* bytes, std::string* error);

}  // namespace gltf
