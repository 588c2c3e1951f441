// A camera in a glTF file sampled into a track: the camera's world pose at the track's 15 keys a
// second, in the followed node's frame, without the eye height the host adds along the world's y.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "rules/camera_key.h"
#include "tools/gltf/gltf_follow.h"
#include "tools/gltf/gltf_frames.h"

namespace gltf {

// Takes each key as it is made; false with an error stops the sampling.
using KeySink = std::function<bool(const CameraKey& key, std::string* error)>;

struct FromGltfRequest {
    std::string path;
    // A camera node, or a node above exactly one camera.
    std::string camera;
    // Empty: the keys are in the world's frame.
    std::string follow;
    // Empty: the file's one animation.
    std::string animation;
    double eyeHeight = 0;
    // Where the keys go; without one they are kept in the result.
    KeySink sink;
    // Longer animations are refused: by default, the keys of a track under 2 GiB.
    size_t mostKeys = 0;
    // With a follow node: the model a scene holds, its motion and its locators, in `followed`.
    bool recordFollowed = false;
};

struct FromGltfResult {
    // The keys, unless the request had a sink.
    std::vector<CameraKey> keys;
    size_t keyCount = 0;
    // When the request asked for it.
    FollowedModel followed;
    // The camera's vertical field of view, when it has one the rig can show.
    std::optional<double> yfov;
    // The keys that stand at the file's own keyframes of the camera and the follow node, with the
    // first and the last: the control keys an editor offers.
    std::vector<uint32_t> controlSteps;
    std::vector<std::string> warnings;
};

// Every key written is finite: a pose a float cannot hold is refused, naming the key. False with
// an error that names the file and what is wrong.
bool TrackFromGltf(const FromGltfRequest& request, FromGltfResult* result, std::string* error);

// What a result gives a scene besides its track: the lens, and with a follow node the model, its
// motion and its locators, the attached models played when it has locators.
void PutInScene(const FromGltfResult& result, bool followed, records::Scene* scene);

struct Document;
// The same for a document already loaded; errors do not name the file.
bool TrackFromDocument(const Document& document, const FromGltfRequest& request, FromGltfResult* result,
                       std::string* error);

// Node poses worked out for one track at most: a few seconds' work.
constexpr size_t kMostNodePoses = size_t{1} << 25;

// The animation of this name (empty: the file's only one), or -1 with an error.
int ChooseAnimation(const Document& document, const std::string& name, std::string* error);

// Whether a matrix can carry a camera: finite, and its 3 x 3 block far from singular for its size.
bool Invertible(const glm::dmat4& matrix);

}  // namespace gltf
