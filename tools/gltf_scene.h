// A glTF file read for its node hierarchy and one animation: world matrices of nodes at any
// time, with LINEAR, STEP and CUBICSPLINE samplers on translation, rotation and scale.
#pragma once

#include <tiny_gltf.h>

#include <glm/glm.hpp>
#include <string>
#include <vector>

namespace gltf {

struct Document {
    tinygltf::Model model;
    // The parent of each node, -1 for a root.
    std::vector<int> parents;
};

// Reads a .gltf or a .glb (told apart by their first bytes). Buffers outside the file's folder
// are refused. Errors name the file.
bool LoadDocument(const std::string& path, Document* document, std::string* error);

// The node of this name, or -1 with an error when there is none or more than one.
int FindNode(const Document& document, const std::string& name, std::string* error);

class Animator {
public:
    // `animation` -1: nothing moves.
    Animator(const Document& document, int animation) : document_(document), animation_(animation) {}

    // Checks every channel's accessors and finds the time range; false with an error otherwise.
    bool Prepare(std::string* error);
    double start() const { return start_; }
    double end() const { return end_; }
    // Whether a channel drives this node or one of its parents.
    bool Moves(int node) const;
    glm::dmat4 World(int node, double time) const;

private:
    struct Track {
        int node = -1;
        int path = 0;           // 0 translation, 1 rotation, 2 scale
        int interpolation = 0;  // 0 linear, 1 step, 2 cubic spline
        std::vector<double> times;
        std::vector<double> values;
    };
    glm::dmat4 Local(int node, double time) const;
    void Sample(const Track& track, double time, double* value) const;

    const Document& document_;
    int animation_;
    std::vector<Track> tracks_;
    double start_ = 0;
    double end_ = 0;
};

}  // namespace gltf
