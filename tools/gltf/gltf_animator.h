// One animation of a glTF document played: world matrices of nodes at any time, with LINEAR,
// STEP and CUBICSPLINE samplers on translation, rotation and scale, given by a channel's path or
// by an animation pointer at a node's.
#pragma once

#include <array>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/gltf/gltf_document.h"

namespace gltf {

// A channel of the KHR_animation_pointer extension has this path, and its target a pointer into
// the document ("/cameras/0/perspective/yfov").
constexpr char kPointerPath[] = "pointer";
constexpr char kAnimationPointerExtension[] = "KHR_animation_pointer";
// The channel's pointer, or empty.
std::string AnimationPointer(const tinygltf::AnimationChannel& channel);

class Animator {
public:
    // `animation` -1: nothing moves.
    Animator(const Document& document, int animation) : document_(document), animation_(animation) {}

    // Checks every channel (its path, its node, its sampler and accessors, one channel a node and
    // path) and finds the time range; false with an error otherwise.
    bool Prepare(std::string* error);
    double start() const { return start_; }
    double end() const { return end_; }
    // Whether a channel drives this node or one of its ancestors.
    bool Moves(int node) const;
    glm::dmat4 World(int node, double time) const;
    // The node's matrix in the frame of `ancestor`, one of the nodes above it: only the nodes
    // between them multiplied, so that where none of them moves it is the same at every time, to
    // the last bit.
    glm::dmat4 WorldBelow(int ancestor, int node, double time) const;
    // How many animated nodes World multiplies for this node at each time.
    size_t AnimatedLinks(int node) const;
    // The times of the keys of every channel that drives this node or one of its ancestors: the
    // file's own keyframes for it, in no order and with repeats.
    std::vector<double> KeyTimes(int node) const;

private:
    // A sampler's keys, read once however many channels share it, and its value at the last time
    // asked for.
    struct Keys {
        int interpolation = 0;  // 0 linear, 1 step, 2 cubic spline
        size_t width = 3;       // 4 for a rotation
        std::shared_ptr<const std::vector<double>> times;
        std::shared_ptr<const std::vector<double>> values;
        mutable double sampledAt = 0;
        mutable bool sampled = false;
        mutable double sample[4] = {0, 0, 0, 0};
    };
    struct Track {
        int node = -1;
        int path = 0;  // 0 translation, 1 rotation, 2 scale
        std::shared_ptr<const Keys> keys;
    };
    // A node's way to the root: animated nodes, and the products of the still ones between them.
    struct Link {
        int node = -1;  // -1: `still` stands for a run of nodes that do not move
        glm::dmat4 still{1.0};
    };
    bool PrepareChannel(size_t index, std::string* error);
    // The sampler's keys for a path, read once however many channels share them.
    bool KeysOf(const tinygltf::AnimationSampler& sampler, int path, std::shared_ptr<const Keys>* keys,
                std::string* error);
    bool ReadKeys(const tinygltf::AnimationSampler& sampler, int interpolation, int use, int path,
                  std::shared_ptr<const Keys>* read, std::string* error);
    bool ReadOnce(int accessor, int use, std::shared_ptr<const std::vector<double>>* values,
                  std::string* error);
    glm::dmat4 Local(int node, double time) const;
    const double* Sample(const Keys& keys, double time) const;
    // The links from below `above` (-1: the root) down to `node`.
    const std::vector<Link>& Chain(int node, int above) const;
    glm::dmat4 Product(const std::vector<Link>& chain, double time) const;

    const Document& document_;
    int animation_;
    std::vector<Track> tracks_;
    // For each animated node, its tracks by path (-1: none).
    std::unordered_map<int, std::array<int, 3>> tracksOf_;
    // By node and the node above the chain.
    mutable std::map<std::pair<int, int>, std::vector<Link>> chains_;
    // Accessors read, by index and use; samplers, by accessors and interpolation.
    std::map<std::pair<int, int>, std::shared_ptr<const std::vector<double>>> accessors_;
    std::map<std::array<int, 4>, std::shared_ptr<const Keys>> samplers_;
    // The numbers read from accessors so far, against the bytes of the buffers.
    uint64_t numbersRead_ = 0;
    // Local matrices of animated nodes, each at the time it was made for: the camera and the
    // follow node share them.
    mutable std::vector<glm::dmat4> locals_;
    mutable std::vector<double> localsAt_;
    double start_ = 0;
    double end_ = 0;
};

}  // namespace gltf
