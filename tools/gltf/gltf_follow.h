// The followed node as a scene's model: its world matrix at each of the track's keys as the host
// keeps it, and the nodes named "fall" and "sabel" below it (empties, or joints of its skin) as
// locators. Each locator has a bone of its own, the node in the followed node's frame, so that the
// rig's placement (rules/locator.h) puts an attached model exactly where the file has the node, in
// position and orientation; its local matrix is the identity. A part that does not move is kept
// still.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/scene.h"
#include "rules/clock.h"
#include "tools/gltf/gltf_animator.h"
#include "tools/gltf/gltf_document.h"

namespace gltf {

// Keys of a moving model a scene holds at most: 4 hours at the track's key rate, some
// hundred megabytes of scene file.
constexpr size_t kMostMotionKeys = static_cast<size_t>(4 * 3600 * kKeysPerSecond) + 1;

struct FollowedModel {
    // Where the model stands (its first key, when `motion` moves its world).
    records::Matrix16 world = records::kIdentityMatrix;
    // One a locator; empty when `motion` moves them.
    std::vector<records::Matrix16> bones;
    std::vector<records::SceneLocator> locators;
    // At the track's rate, a key of the track a key.
    std::optional<records::SceneMotion> motion;
};

struct LocatorNode {
    std::string name;
    int node = -1;
    // A descendant of the followed node; else a joint of its skin elsewhere in the file.
    bool descendant = true;
};

// The nodes named as the host's locators below `follow` (its descendants, and the joints of its
// skin), in the order of the host's names; a name found twice is an error naming both nodes.
bool FindLocatorNodes(const Document& document, int follow, std::vector<LocatorNode>* found,
                      std::string* error);

// The model at `count` keys from the animation's start, 15 a second. Errors name the key.
bool RecordFollowed(const Document& document, const Animator& animator, int follow, size_t count,
                    FollowedModel* model, std::string* error);

}  // namespace gltf
