/*
 * Evaluates one animation of a loaded document: where a node stands in the world at a given time.
 * Prepare must succeed first; it turns the animation's channels into checked tracks and records
 * which node each one drives. World then multiplies the links of a node's Chain from the root
 * down, taking a cached matrix for still stretches and calling Local for animated nodes, which has
 * Sample read each track at that time. The sampling code does no checks of its own and relies on
 * those made by Prepare and by the document's loader.
 */
#include "tools/gltf_animator.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tools/gltf_accessor.h"
#include "tools/gltf_text.h"

namespace gltf {

namespace {

// These three numbers index kPathNames, a node's array of track numbers and the rows of `parts` in
// Local, so they must change together.
constexpr int kTranslation = 0;
constexpr int kRotation = 1;
constexpr int kScale = 2;
constexpr const char* kPathNames[] = {"translation", "rotation", "scale"};
constexpr int kLinear = 0;
constexpr int kStep = 1;
constexpr int kCubicSpline = 2;

// glTF stores a quaternion as x, y, z, w, while this constructor takes w first.
glm::dquat QuaternionAt(const double* xyzw) { return glm::dquat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]); }

std::string NodeName(const tinygltf::Model& model, int node) {
    return "node " + std::to_string(node) + " (" + Quoted(model.nodes[static_cast<size_t>(node)].name) + ")";
}

}  // namespace

// Checks one channel and appends its track. True does not mean that a track was added: channels
// that move no node are passed over. The error names only the problem, and Prepare puts the
// animation and channel in front.
bool Animator::PrepareChannel(size_t index, std::string* error) {
    const tinygltf::Model& model = document_.model;
    const tinygltf::Animation& animation = model.animations[static_cast<size_t>(animation_)];
    const tinygltf::AnimationChannel& channel = animation.channels[index];
    Track track;
    if (channel.target_path == "translation") {
        track.path = kTranslation;
    } else if (channel.target_path == "rotation") {
        track.path = kRotation;
    } else if (channel.target_path == "scale") {
        track.path = kScale;
    } else if (channel.target_path == "weights") {
        return true;  // morph weights move no node
    } else {
        *error = "its path " + Quoted(channel.target_path) +
                 " is not one of glTF's (translation, rotation, scale, weights)";
        return false;
    }
    if (channel.target_node == -1) {
        return true;  // a channel without a node is for an extension
    }
    if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model.nodes.size()) {
        *error = "its node " + std::to_string(channel.target_node) + " does not exist";
        return false;
    }
    if (!model.nodes[static_cast<size_t>(channel.target_node)].matrix.empty()) {
        *error = "it animates " + NodeName(model, channel.target_node) +
                 ", which has a matrix: glTF animates only nodes given by translation, rotation and scale";
        return false;
    }
    // One entry a node, holding the index into tracks_ for translation, rotation and scale, with
    // -1 for a part that no channel drives. Moves and Chain look only at whether the entry exists.
    std::array<int, 3>& paths =
        tracksOf_.try_emplace(channel.target_node, std::array<int, 3>{-1, -1, -1}).first->second;
    if (paths[static_cast<size_t>(track.path)] != -1) {
        *error = "a second channel on the " + std::string(kPathNames[track.path]) + " of " +
                 NodeName(model, channel.target_node);
        return false;
    }
    if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
        *error = "its sampler does not exist";
        return false;
    }
    track.node = channel.target_node;
    const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
    if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
        track.interpolation = kLinear;
    } else if (sampler.interpolation == "STEP") {
        track.interpolation = kStep;
    } else if (sampler.interpolation == "CUBICSPLINE") {
        track.interpolation = kCubicSpline;
    } else {
        *error = "unknown interpolation " + Quoted(sampler.interpolation);
        return false;
    }
    const AccessorUse use = track.path == kRotation      ? AccessorUse::kRotation
                            : track.path == kTranslation ? AccessorUse::kTranslation
                                                         : AccessorUse::kScale;
    if (!ReadAccessor(model, sampler.input, AccessorUse::kTimes, &track.times, error) ||
        !ReadAccessor(model, sampler.output, use, &track.values, error)) {
        return false;
    }
    // Numbers per key: a cubic rotation has 4 * 3 = 12, a linear translation 3.
    const size_t perKey =
        (track.path == kRotation ? 4u : 3u) * (track.interpolation == kCubicSpline ? 3u : 1u);
    // The remainder is tested too because the division rounds down: 7 numbers for 2 translation
    // keys give 7 / 3 = 2, which would pass alone.
    if (track.values.size() / perKey != track.times.size() || track.values.size() % perKey != 0) {
        *error = "its times and values do not pair up";
        return false;
    }
    // Equal neighbours are refused as well as falling ones. Sample depends on this: it searches
    // the times by bisection and divides by the gap between two keys.
    if (std::adjacent_find(track.times.begin(), track.times.end(), std::greater_equal<double>()) !=
        track.times.end()) {
        *error = "its times do not increase";
        return false;
    }
    // The first track sets the range outright, so bounds left from an earlier Prepare do not widen
    // it; later tracks can only extend it.
    start_ = tracks_.empty() ? track.times.front() : std::min(start_, track.times.front());
    end_ = tracks_.empty() ? track.times.back() : std::max(end_, track.times.back());
    // The size before the push is the index the track is about to get.
    paths[static_cast<size_t>(track.path)] = static_cast<int>(tracks_.size());
    tracks_.push_back(std::move(track));
    return true;
}

bool Animator::Prepare(std::string* error) {
    // All three go together: the cached chains hold matrices chosen by which nodes had tracks, so
    // they would be wrong for a new set.
    tracks_.clear();
    tracksOf_.clear();
    chains_.clear();
    // A negative index means no animation: with no tracks, each node keeps the pose the file gives
    // it.
    if (animation_ < 0) {
        return true;
    }
    const tinygltf::Animation& animation = document_.model.animations[static_cast<size_t>(animation_)];
    for (size_t index = 0; index < animation.channels.size(); ++index) {
        std::string problem;
        if (!PrepareChannel(index, &problem)) {
            *error =
                "animation " + Quoted(animation.name) + ", channel " + std::to_string(index) + ": " + problem;
            return false;
        }
    }
    if (tracks_.empty()) {
        *error = "animation " + Quoted(animation.name) + " moves no node";
        return false;
    }
    return true;
}

// A node also moves when an ancestor does, so the walk goes up to the root. It ends because
// CheckNodes refuses a node that is its own ancestor.
bool Animator::Moves(int node) const {
    for (int at = node; at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        if (tracksOf_.count(at) != 0) {
            return true;
        }
    }
    return false;
}

// Writes 4 numbers for a rotation and 3 otherwise. Values copied straight from a key are not
// normalized here; Local does that for rotations.
void Animator::Sample(const Track& track, double time, double* value) const {
    const size_t width = track.path == kRotation ? 4 : 3;
    const bool cubic = track.interpolation == kCubicSpline;
    // In a cubic spline each key holds an in-tangent, the value and an out-tangent.
    auto at = [&](size_t key, size_t part) { return &track.values[(cubic ? 3 * key + part : key) * width]; };
    const size_t last = track.times.size() - 1;
    // Outside its keys a track holds its first or last value. This also covers a track with one
    // key, and leaves the code below a time strictly between two keys, so key + 1 exists.
    if (time <= track.times.front() || time >= track.times.back()) {
        const double* held = at(time <= track.times.front() ? 0 : last, 1);
        std::copy(held, held + width, value);
        return;
    }
    // upper_bound finds the first key after the time, and the one before it starts the segment.
    // With keys at 0, 1 and 2, a time of 1.5 finds index 2, so key is 1 and s is 0.5.
    const size_t key = static_cast<size_t>(std::upper_bound(track.times.begin(), track.times.end(), time) -
                                           track.times.begin()) -
                       1;
    const double span = track.times[key + 1] - track.times[key];
    const double s = (time - track.times[key]) / span;
    // Key times are stored as floats: a time that is a key's once stored as a float is that key,
    // however far from zero (where floats are far apart) it lies.
    const size_t nearest = s < 0.5 ? key : key + 1;
    if (static_cast<float>(time) == static_cast<float>(track.times[nearest])) {
        std::copy(at(nearest, 1), at(nearest, 1) + width, value);
        return;
    }
    if (track.interpolation == kStep) {
        std::copy(at(key, 1), at(key, 1) + width, value);
    } else if (!cubic) {
        const double* from = at(key, 1);
        const double* to = at(key + 1, 1);
        if (track.path == kRotation) {
            // slerp takes the shorter way round, so two keys whose quaternions differ in sign do
            // not cause a long turn.
            const glm::dquat blended = glm::slerp(QuaternionAt(from), QuaternionAt(to), s);
            value[0] = blended.x;
            value[1] = blended.y;
            value[2] = blended.z;
            value[3] = blended.w;
        } else {
            for (size_t component = 0; component < width; ++component) {
                value[component] = from[component] + s * (to[component] - from[component]);
            }
        }
    } else {
        // The cubic Hermite weights. Tangents are per second, so they are scaled by the segment's
        // length. Halfway, at s = 0.5, the two values weigh 0.5 each and the tangents 0.125 and
        // -0.125 times span.
        const double s2 = s * s, s3 = s2 * s;
        const double* from = at(key, 1);
        const double* leaving = at(key, 2);
        const double* to = at(key + 1, 1);
        const double* arriving = at(key + 1, 0);
        for (size_t component = 0; component < width; ++component) {
            value[component] = (2 * s3 - 3 * s2 + 1) * from[component] +
                               (s3 - 2 * s2 + s) * span * leaving[component] +
                               (-2 * s3 + 3 * s2) * to[component] + (s3 - s2) * span * arriving[component];
        }
    }
    // Blending a spline component by component does not keep a quaternion at unit length. One of
    // length zero is left alone rather than divided by.
    if (track.path == kRotation) {
        const double length =
            std::sqrt(value[0] * value[0] + value[1] * value[1] + value[2] * value[2] + value[3] * value[3]);
        if (length > 0) {
            for (size_t component = 0; component < 4; ++component) {
                value[component] /= length;
            }
        }
    }
}

// The node's transform relative to its parent. A track replaces just the part it drives, and the
// others keep the file's value or the default.
glm::dmat4 Animator::Local(int node, double time) const {
    const tinygltf::Node& source = document_.model.nodes[static_cast<size_t>(node)];
    const auto tracks = tracksOf_.find(node);
    // Only a node without tracks can take this way, since PrepareChannel refuses to animate one
    // with a matrix.
    if (tracks == tracksOf_.end() && source.matrix.size() == 16) {
        glm::dmat4 matrix;
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                // Both glTF and glm store columns first, so number 12 lands in column 3, row 0:
                // the x translation.
                matrix[column][row] = source.matrix[static_cast<size_t>(4 * column + row)];
            }
        }
        return matrix;
    }
    // The defaults for what a node leaves out: no translation, the identity rotation as x, y, z,
    // w, and a scale of 1. Rotation alone uses the fourth number.
    double parts[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    if (source.translation.size() == 3) {
        std::copy(source.translation.begin(), source.translation.end(), parts[kTranslation]);
    }
    if (source.rotation.size() == 4) {
        std::copy(source.rotation.begin(), source.rotation.end(), parts[kRotation]);
    }
    if (source.scale.size() == 3) {
        std::copy(source.scale.begin(), source.scale.end(), parts[kScale]);
    }
    if (tracks != tracksOf_.end()) {
        for (int path = 0; path < 3; ++path) {
            const int track = tracks->second[static_cast<size_t>(path)];
            if (track >= 0) {
                Sample(tracks_[static_cast<size_t>(track)], time, parts[path]);
            }
        }
    }
    const glm::dvec3 translation(parts[kTranslation][0], parts[kTranslation][1], parts[kTranslation][2]);
    const glm::dvec3 scale(parts[kScale][0], parts[kScale][1], parts[kScale][2]);
    const glm::dquat rotation = glm::normalize(QuaternionAt(parts[kRotation]));
    // Applied to a point from right to left: scale, then rotation, then translation, as glTF
    // defines it.
    return glm::translate(glm::dmat4(1.0), translation) * glm::mat4_cast(rotation) *
           glm::scale(glm::dmat4(1.0), scale);
}

// Built at the first request for a node and kept until the next Prepare. A link with node -1 is a
// fixed matrix; any other names a node to evaluate at each time.
const std::vector<Animator::Link>& Animator::Chain(int node) const {
    const auto known = chains_.find(node);
    if (known != chains_.end()) {
        return known->second;
    }
    // From the root down; still nodes next to each other become one matrix, so a frame costs as
    // many products as the chain has animated nodes, however deep it is.
    std::vector<int> path;
    for (int at = node; at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        path.push_back(at);
    }
    std::vector<Link> chain;
    // The path was gathered from the node up, so it is read backwards. Root to leaf, still, still,
    // animated, still becomes three links: one product, the animated node, one matrix.
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        if (tracksOf_.count(*at) != 0) {
            chain.push_back({*at, glm::dmat4(1.0)});
        } else {
            if (chain.empty() || chain.back().node != -1) {
                chain.push_back({-1, glm::dmat4(1.0)});
            }
            // The time passed does not matter, as a node without tracks gives the same matrix at
            // any time.
            chain.back().still = chain.back().still * Local(*at, 0);
        }
    }
    return chains_.emplace(node, std::move(chain)).first->second;
}

glm::dmat4 Animator::World(int node, double time) const {
    glm::dmat4 world(1.0);
    for (const Link& link : Chain(node)) {
        world = world * (link.node == -1 ? link.still : Local(link.node, time));
    }
    return world;
}

}  // namespace gltf
