#include "tools/gltf/gltf_follow.h"

#include <cfloat>
#include <cmath>

#include "host/host_names.h"
#include "rules/clock.h"
#include "tools/gltf/gltf_frames.h"
#include "tools/gltf/gltf_import.h"
#include "tools/gltf/gltf_text.h"
#include "tools/text/float_text.h"

namespace gltf {

namespace {

constexpr const char* kLocatorNames[] = {kFallLocatorName, kSabelLocatorName};

bool FitsFloats(const glm::dmat4& matrix) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (!(std::abs(matrix[column][row]) <= static_cast<double>(FLT_MAX))) {
                return false;
            }
        }
    }
    return true;
}

// The bone of a locator whose node stands at `relative` in the followed node's frame: B = X x R,
// R that matrix in row vectors. The rig places the locator at B x X x M = X R X M, which is the
// node's world in the host's frame (M being the followed node's, X R' X).
records::Matrix16 BoneOf(const glm::dmat4& relative) {
    records::Matrix16 bone;
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
            // Row r of the row-vector matrix is glm's column r.
            const double value = relative[row][column];
            // 0 - v: a zero stays +0, which the scene file writes as 0.
            bone[static_cast<size_t>(4 * row + column)] =
                static_cast<float>(row == 0 && column < 3 ? 0.0 - value : value);
        }
    }
    return bone;
}

std::string NodeText(const Document& document, int node) {
    return "node " + std::to_string(node) + " (" +
           Quoted(document.model.nodes[static_cast<size_t>(node)].name) + ")";
}

// The nodes below `follow`, found without recursion, then the joints of its skin that are not;
// `descendants` of them the first.
std::vector<int> NodesBelow(const Document& document, int follow, size_t* descendants) {
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    std::vector<int> below;
    std::vector<int> waiting(nodes[static_cast<size_t>(follow)].children.rbegin(),
                             nodes[static_cast<size_t>(follow)].children.rend());
    while (!waiting.empty()) {
        const int at = waiting.back();
        waiting.pop_back();
        below.push_back(at);
        const std::vector<int>& children = nodes[static_cast<size_t>(at)].children;
        waiting.insert(waiting.end(), children.rbegin(), children.rend());
    }
    *descendants = below.size();
    const int skin = nodes[static_cast<size_t>(follow)].skin;
    if (skin >= 0 && static_cast<size_t>(skin) < document.model.skins.size()) {
        std::vector<bool> taken(nodes.size(), false);
        taken[static_cast<size_t>(follow)] = true;
        for (const int at : below) {
            taken[static_cast<size_t>(at)] = true;
        }
        for (const int joint : document.model.skins[static_cast<size_t>(skin)].joints) {
            if (joint >= 0 && static_cast<size_t>(joint) < nodes.size() &&
                !taken[static_cast<size_t>(joint)]) {
                taken[static_cast<size_t>(joint)] = true;
                below.push_back(joint);
            }
        }
    }
    return below;
}

}  // namespace

bool FindLocatorNodes(const Document& document, int follow, std::vector<LocatorNode>* found,
                      std::string* error) {
    found->clear();
    size_t descendants = 0;
    const std::vector<int> below = NodesBelow(document, follow, &descendants);
    for (const char* name : kLocatorNames) {
        int node = -1;
        bool descendant = true;
        for (size_t index = 0; index < below.size(); ++index) {
            const int at = below[index];
            if (document.model.nodes[static_cast<size_t>(at)].name != name) {
                continue;
            }
            if (node != -1) {
                *error = "two nodes below the follow node are named " + Quoted(name) + ", " +
                         NodeText(document, node) + " and " + NodeText(document, at) +
                         ": the attached model stands on one; rename the other";
                return false;
            }
            node = at;
            descendant = index < descendants;
        }
        if (node != -1) {
            found->push_back({name, node, descendant});
        }
    }
    return true;
}

namespace {

// One key of the model: its world in the host's frame and a bone a locator.
bool KeyOfModel(const Animator& animator, int follow, const std::vector<LocatorNode>& locators, size_t index,
                records::Matrix16* world, std::vector<records::Matrix16>* bones, std::string* error) {
    const double time = animator.start() + KeySeconds(static_cast<double>(index));
    const std::string when = "key " + std::to_string(index) + " (at " + tools::ShortNumberText(time) + " s)";
    const glm::dmat4 frame = animator.World(follow, time);
    if (!Invertible(frame)) {
        *error = when + ": the follow node's matrix cannot be inverted";
        return false;
    }
    if (!FitsFloats(frame)) {
        *error = when + ": the follow node's world matrix does not fit the host's 32-bit floats";
        return false;
    }
    *world = HostWorldOf(frame);
    const glm::dmat4 toFrame = glm::inverse(frame);
    bones->resize(locators.size());
    for (size_t locator = 0; locator < locators.size(); ++locator) {
        const LocatorNode& node = locators[locator];
        // Below the followed node only the nodes between count: a locator that rides along has
        // the same bone at every key, and the scene keeps it still.
        const glm::dmat4 relative = node.descendant ? animator.WorldBelow(follow, node.node, time)
                                                    : toFrame * animator.World(node.node, time);
        if (!FitsFloats(relative)) {
            *error = when + ": the node " + Quoted(locators[locator].name) +
                     " in the follow node's frame does not fit the host's 32-bit floats";
            return false;
        }
        (*bones)[locator] = BoneOf(relative);
    }
    return true;
}

// Whether the model's keys are few enough to work out and to hold.
bool CheckMotionSize(const Animator& animator, int follow, const std::vector<LocatorNode>& locators,
                     size_t count, size_t keys, std::string* error) {
    // Each key multiplies every animated node above the followed node and the locators.
    size_t links = animator.AnimatedLinks(follow);
    for (const LocatorNode& locator : locators) {
        links += animator.AnimatedLinks(locator.node);
    }
    if (links != 0 && keys > kMostNodePoses / links) {
        *error = "the follow node and its locators hang below " + std::to_string(links) +
                 " animated nodes: at " + std::to_string(count) + " keys that is more than the " +
                 std::to_string(kMostNodePoses) + " poses camtrack works out";
        return false;
    }
    if (keys > kMostMotionKeys) {
        *error = "the follow node and its locators move over " + std::to_string(count) +
                 " keys, more than the " + std::to_string(kMostMotionKeys) + " keys (" +
                 tools::ShortNumberText(KeySeconds(kMostMotionKeys - 1) / 3600) +
                 " h) of a moving model a scene holds";
        return false;
    }
    return true;
}

}  // namespace

bool RecordFollowed(const Document& document, const Animator& animator, int follow, size_t count,
                    FollowedModel* model, std::string* error) {
    std::vector<LocatorNode> locators;
    if (!FindLocatorNodes(document, follow, &locators, error)) {
        return false;
    }
    *model = FollowedModel{};
    for (size_t index = 0; index < locators.size(); ++index) {
        model->locators.push_back(
            {locators[index].name, static_cast<int32_t>(index), records::kIdentityMatrix});
    }
    // A node no channel drives, nor any node above it, is where it is at the first key.
    bool mayMove = animator.Moves(follow);
    for (const LocatorNode& locator : locators) {
        mayMove = mayMove || animator.Moves(locator.node);
    }
    const size_t keys = mayMove ? count : 1;
    if (!CheckMotionSize(animator, follow, locators, count, keys, error)) {
        return false;
    }
    records::SceneMotion motion;
    motion.rate = kKeysPerSecond;
    motion.world.resize(keys);
    motion.bones.resize(keys);
    bool worldMoves = false, bonesMoves = false;
    for (size_t index = 0; index < keys; ++index) {
        if (!KeyOfModel(animator, follow, locators, index, &motion.world[index], &motion.bones[index],
                        error)) {
            return false;
        }
        worldMoves = worldMoves || motion.world[index] != motion.world.front();
        bonesMoves = bonesMoves || motion.bones[index] != motion.bones.front();
    }
    // A part is still or moving, not both.
    model->world = motion.world.front();
    if (!bonesMoves) {
        model->bones = motion.bones.front();
        motion.bones.clear();
    }
    if (!worldMoves) {
        motion.world.clear();
    }
    if (worldMoves || bonesMoves) {
        model->motion = std::move(motion);
    }
    return true;
}

}  // namespace gltf
