/*
 * Loads a glTF document through tinygltf, with file access going through the callbacks below, and
 * turns one of its animations into node matrices. LoadDocument fills the model and a parent table
 * and refuses shared children and loops, which the upward walks in Animator depend on. Prepare
 * decodes the channels into tracks of doubles and must succeed before matrices are asked for,
 * since without tracks each node keeps its rest pose. World multiplies Local matrices up the
 * parent chain, and Local lays what Sample returns over the node's own transform.
 */
#include "tools/gltf_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <sstream>

namespace gltf {

namespace {

namespace fs = std::filesystem;

// These three values double as row numbers of the parts array in Local, so they must stay 0, 1 and
// 2.
constexpr int kTranslation = 0;
constexpr int kRotation = 1;
constexpr int kScale = 2;
constexpr int kLinear = 0;
constexpr int kStep = 1;
constexpr int kCubicSpline = 2;
// tinygltf takes the length of a file in memory as an unsigned int.
constexpr uintmax_t kLargestFile = 0x7fffffff;
// Far below a key's 1/15 s, above the rounding of key times stored as floats for a few minutes.
constexpr double kKeyTimeSnap = 1e-5;

// Buffers named by the file are read only from its own folder or below.
struct Confinement {
    // Has to be canonical, because Inside compares it with a resolved path by text alone.
    fs::path folder;
};

bool Inside(const std::string& path, void* data) {
    const Confinement& confinement = *static_cast<const Confinement*>(data);
    std::error_code failure;
    const fs::path resolved = fs::weakly_canonical(fs::path(path), failure);
    if (failure) {
        return false;
    }
    // The result is empty when the paths have different roots, such as two drives. The first
    // element is compared as a whole, so a file named ..data still passes.
    const fs::path relative = resolved.lexically_relative(confinement.folder);
    return !relative.empty() && *relative.begin() != "..";
}

// Existence is answered everywhere, so that a refused read says why.
bool Exists(const std::string& path, void*) {
    std::error_code failure;
    return fs::is_regular_file(path, failure);
}

// tinygltf calls this hook to expand a path; returning it unchanged keeps characters such as ~
// literal.
std::string KeepPath(const std::string& path, void*) { return path; }

// The data pointer is the Confinement given to SetFsCallbacks. The folder is tested before the
// file is opened, and messages are appended because the string may already hold earlier ones. On
// failure the output vector is left as it was.
bool ConfinedRead(std::vector<unsigned char>* out, std::string* error, const std::string& path, void* data) {
    if (!Inside(path, data)) {
        *error += "refused to read " + path + ": it lies outside the glTF file's folder\n";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error += "cannot open " + path + "\n";
        return false;
    }
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Fills the write slot of tinygltf's callback set; a call fails with a message and touches no
// file.
bool RefuseWrite(std::string* error, const std::string&, const std::vector<unsigned char>&, void*) {
    *error += "writing is not done while reading\n";
    return false;
}

std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

// Floats, or the normalised integers that rotations may use.
bool ReadComponent(const unsigned char* at, int componentType, double* value) {
    // The numbers are copied with memcpy because their address in the buffer need not be aligned
    // for their type.
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float number;
            std::memcpy(&number, at, sizeof number);
            *value = number;
            return true;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            // A signed type reaches one step further below zero than above: -128 / 127 is about
            // -1.008, so the result is raised to -1. The 16-bit case does the same.
            int8_t number;
            std::memcpy(&number, at, sizeof number);
            *value = std::max(number / 127.0, -1.0);
            return true;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            *value = *at / 255.0;
            return true;
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t number;
            std::memcpy(&number, at, sizeof number);
            *value = std::max(number / 32767.0, -1.0);
            return true;
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
            uint16_t number;
            std::memcpy(&number, at, sizeof number);
            *value = number / 65535.0;
            return true;
        }
        default:
            return false;
    }
}

// Decodes a whole accessor into packed doubles, element after element, whatever stride the view
// has. The accessor, view and buffer indices come from the file, so each is range-checked before
// it is used. On false the output may already be resized and partly filled.
bool ReadAccessor(const tinygltf::Model& model, int index, int type, std::vector<double>* values,
                  std::string* error) {
    const std::string name = "accessor " + std::to_string(index);
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
        *error = name + " does not exist";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    if (accessor.sparse.isSparse) {
        *error = name + " is sparse, which is not read";
        return false;
    }
    if (accessor.type != type) {
        *error = name + " has the wrong type for its use";
        return false;
    }
    // ReadComponent scales every integer to a fraction, which would be wrong for plain integers,
    // so only normalised ones get through.
    const bool isFloat = accessor.componentType == TINYGLTF_COMPONENT_TYPE_FLOAT;
    if (!isFloat && !accessor.normalized) {
        *error = name + " holds integers that are not normalised";
        return false;
    }
    // An unknown component type gives a negative size, which the next test turns into an error.
    const int componentSize =
        tinygltf::GetComponentSizeInBytes(static_cast<uint32_t>(accessor.componentType));
    const int components = tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type));
    if (componentSize <= 0 || accessor.count == 0 || accessor.bufferView < 0 ||
        static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        *error = name + " has no data";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= model.buffers.size()) {
        *error = name + " names a buffer that does not exist";
        return false;
    }
    const std::vector<unsigned char>& data = model.buffers[static_cast<size_t>(view.buffer)].data;
    const size_t elementSize = static_cast<size_t>(componentSize * components);
    // A stride of 0 in the view means that elements follow each other without gaps.
    const size_t stride = view.byteStride != 0 ? view.byteStride : elementSize;
    const size_t first = view.byteOffset + accessor.byteOffset;
    // The last element needs its own bytes but no full stride after it: 3 elements of 12 bytes at
    // stride 16 span 16 * 2 + 12 = 44 bytes. The count is at least 1 here, so the subtraction
    // cannot wrap.
    const size_t span = stride * (accessor.count - 1) + elementSize;
    if (stride < elementSize || accessor.byteOffset + span > view.byteLength ||
        view.byteOffset + view.byteLength > data.size() || accessor.count > data.size()) {
        *error = name + " reaches past the end of its buffer";
        return false;
    }
    values->resize(accessor.count * static_cast<size_t>(components));
    for (size_t element = 0; element < accessor.count; ++element) {
        for (int component = 0; component < components; ++component) {
            double& value =
                (*values)[element * static_cast<size_t>(components) + static_cast<size_t>(component)];
            ReadComponent(&data[first + element * stride + static_cast<size_t>(component * componentSize)],
                          accessor.componentType, &value);
            // A NaN or infinity would spread through the blending into the matrices, and a NaN
            // time would upset the ordering that Sample's search relies on.
            if (!std::isfinite(value)) {
                *error = name + " holds a number that is not finite";
                return false;
            }
        }
    }
    return true;
}

// glm's constructor takes w first, while glTF stores x, y, z, w.
glm::dquat QuaternionAt(const double* xyzw) { return glm::dquat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]); }

}  // namespace

// Parses the file, then builds the parent table and proves that it describes a forest. On false
// the document may be partly filled.
bool LoadDocument(const std::string& path, Document* document, std::string* error) {
    std::error_code failure;
    const uintmax_t size = fs::file_size(path, failure);
    std::ifstream in(path, std::ios::binary);
    if (failure || !in) {
        *error = path + ": cannot open the file";
        return false;
    }
    // The length is cast to unsigned int for tinygltf below, so a larger file is refused before it
    // is read.
    if (size > kLargestFile) {
        *error = path + ": the file is too large";
        return false;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    Confinement confinement{fs::weakly_canonical(fs::absolute(path).parent_path(), failure)};
    tinygltf::TinyGLTF loader;
    // The loader keeps only the address of the confinement, which therefore has to live until
    // loading is done.
    loader.SetFsCallbacks({Exists, KeepPath, ConfinedRead, RefuseWrite, &confinement});
    std::string problem, warning;
    const std::string folder = fs::absolute(path).parent_path().string();
    // A .glb begins with these four bytes. A file shorter than that compares unequal and goes to
    // the text parser, which reports it.
    const bool binary = bytes.compare(0, 4, "glTF") == 0;
    const bool loaded =
        binary ? loader.LoadBinaryFromMemory(&document->model, &problem, &warning,
                                             reinterpret_cast<const unsigned char*>(bytes.data()),
                                             static_cast<unsigned int>(bytes.size()), folder)
               : loader.LoadASCIIFromString(&document->model, &problem, &warning, bytes.data(),
                                            static_cast<unsigned int>(bytes.size()), folder);
    if (!loaded) {
        *error = path + ": not a glTF file that can be read: " + Trimmed(problem.empty() ? warning : problem);
        return false;
    }

    const std::vector<tinygltf::Node>& nodes = document->model.nodes;
    // glTF lists only children, so the links are inverted here to let matrices be composed
    // upwards.
    document->parents.assign(nodes.size(), -1);
    for (size_t parent = 0; parent < nodes.size(); ++parent) {
        // The range test comes first because the child is used as an index right after it. A child
        // that already has a parent is refused, even if the same parent lists it twice, so each
        // node has at most one way up.
        for (int child : nodes[parent].children) {
            if (child < 0 || static_cast<size_t>(child) >= nodes.size() ||
                document->parents[static_cast<size_t>(child)] != -1 || static_cast<size_t>(child) == parent) {
                *error =
                    path + ": node " + std::to_string(parent) + " has a child that is missing or not its own";
                return false;
            }
            document->parents[static_cast<size_t>(child)] = static_cast<int>(parent);
        }
    }
    // Single parents still allow a loop, such as 0 above 1 above 0. Without one, a node among n
    // has at most n - 1 ancestors, so a walk of more than n steps proves a loop. World, Moves and
    // the recursive camera search end only because this is ruled out.
    for (size_t node = 0; node < nodes.size(); ++node) {
        int above = document->parents[node];
        for (size_t steps = 0; above != -1; ++steps) {
            if (steps > nodes.size()) {
                *error = path + ": node " + std::to_string(node) + " is its own ancestor";
                return false;
            }
            above = document->parents[static_cast<size_t>(above)];
        }
    }
    return true;
}

int FindNode(const Document& document, const std::string& name, std::string* error) {
    int found = -1;
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    // The search goes on after a match so that a second node of the same name is noticed rather
    // than silently passed over. Names are compared exactly, including case.
    for (size_t node = 0; node < nodes.size(); ++node) {
        if (nodes[node].name != name) {
            continue;
        }
        if (found != -1) {
            *error = "more than one node is named \"" + name + "\"";
            return -1;
        }
        found = static_cast<int>(node);
    }
    if (found == -1) {
        std::string names;
        for (const tinygltf::Node& node : nodes) {
            names += (names.empty() ? "" : ", ") + ("\"" + node.name + "\"");
        }
        *error = "no node is named \"" + name + "\" (the nodes: " + (names.empty() ? "none" : names) + ")";
    }
    return found;
}

// Turns each usable channel into a Track whose keys and values are known to match, so that Sample
// can index without checks. The animation number must be negative or a valid index, as its upper
// end is not tested here.
bool Animator::Prepare(std::string* error) {
    // Starting from an empty list keeps a second call from doubling the tracks.
    tracks_.clear();
    if (animation_ < 0) {
        return true;
    }
    const tinygltf::Model& model = document_.model;
    const tinygltf::Animation& animation = model.animations[static_cast<size_t>(animation_)];
    bool first = true;
    for (size_t index = 0; index < animation.channels.size(); ++index) {
        const tinygltf::AnimationChannel& channel = animation.channels[index];
        const std::string where =
            "animation \"" + animation.name + "\", channel " + std::to_string(index) + ": ";
        Track track;
        if (channel.target_path == "translation") {
            track.path = kTranslation;
        } else if (channel.target_path == "rotation") {
            track.path = kRotation;
        } else if (channel.target_path == "scale") {
            track.path = kScale;
        } else {
            // An animation made only of such channels ends with no tracks and is reported as
            // moving no node.
            continue;  // morph weights move no node
        }
        if (channel.target_node < 0 || static_cast<size_t>(channel.target_node) >= model.nodes.size()) {
            *error = where + "its node does not exist";
            return false;
        }
        if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
            *error = where + "its sampler does not exist";
            return false;
        }
        track.node = channel.target_node;
        const tinygltf::AnimationSampler& sampler = animation.samplers[static_cast<size_t>(channel.sampler)];
        // LINEAR is glTF's default, so a missing interpolation is read as that.
        if (sampler.interpolation == "LINEAR" || sampler.interpolation.empty()) {
            track.interpolation = kLinear;
        } else if (sampler.interpolation == "STEP") {
            track.interpolation = kStep;
        } else if (sampler.interpolation == "CUBICSPLINE") {
            track.interpolation = kCubicSpline;
        } else {
            *error = where + "unknown interpolation \"" + sampler.interpolation + "\"";
            return false;
        }
        std::string problem;
        const int valueType = track.path == kRotation ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3;
        // ReadAccessor refuses an empty accessor, so the times have a first and a last key from
        // here on.
        if (!ReadAccessor(model, sampler.input, TINYGLTF_TYPE_SCALAR, &track.times, &problem) ||
            !ReadAccessor(model, sampler.output, valueType, &track.values, &problem)) {
            *error = where + problem;
            return false;
        }
        // A cubic spline stores three groups per key, so a rotation takes 4 * 3 = 12 numbers a key
        // and 5 keys need 60 values, while a linear translation needs 15.
        const size_t perKey =
            (track.path == kRotation ? 4u : 3u) * (track.interpolation == kCubicSpline ? 3u : 1u);
        if (track.values.size() != track.times.size() * perKey) {
            *error = where + "its times and values do not pair up";
            return false;
        }
        // Sample finds its interval by binary search, which needs sorted times. Equal neighbours
        // pass this test.
        if (!std::is_sorted(track.times.begin(), track.times.end())) {
            *error = where + "its times do not increase";
            return false;
        }
        // The first track sets the range outright. Merging it with the initial zeros would stretch
        // an animation from 2 s to 5 s into one starting at 0.
        start_ = first ? track.times.front() : std::min(start_, track.times.front());
        end_ = first ? track.times.back() : std::max(end_, track.times.back());
        first = false;
        tracks_.push_back(std::move(track));
    }
    if (tracks_.empty()) {
        *error = "animation \"" + animation.name + "\" moves no node";
        return false;
    }
    return true;
}

// Ancestors count because World multiplies their matrices in, so a still node under a moving
// parent moves too.
bool Animator::Moves(int node) const {
    for (int at = node; at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        for (const Track& track : tracks_) {
            if (track.node == at) {
                return true;
            }
        }
    }
    return false;
}

// Writes 4 numbers for a rotation and 3 otherwise. Outside the key range the end value is held,
// and near a key that key's value is copied; only times strictly between keys are blended.
void Animator::Sample(const Track& track, double time, double* value) const {
    const size_t width = track.path == kRotation ? 4 : 3;
    const bool cubic = track.interpolation == kCubicSpline;
    // In a cubic spline each key holds an in-tangent, the value and an out-tangent.
    auto at = [&](size_t key, size_t part) { return &track.values[(cubic ? 3 * key + part : key) * width]; };
    const size_t last = track.times.size() - 1;
    // This also covers a track with a single key, where no interval exists to search.
    if (time <= track.times.front() || time >= track.times.back()) {
        const double* held = at(time <= track.times.front() ? 0 : last, 1);
        std::copy(held, held + width, value);
        return;
    }
    // The search finds the first key after the time, and the one before it opens the interval:
    // with keys at 0, 1 and 2 and time 1.5 it finds index 2, so key is 1. Its time is at most the
    // wanted time and the next is greater, so the span is never zero, even when keys share a time.
    const size_t key = static_cast<size_t>(std::upper_bound(track.times.begin(), track.times.end(), time) -
                                           track.times.begin()) -
                       1;
    const double span = track.times[key + 1] - track.times[key];
    const double s = (time - track.times[key]) / span;
    // Key times are stored as floats: a time that rounds to a key is that key.
    const size_t nearest = s < 0.5 ? key : key + 1;
    // This matters most for STEP, where a time a hair before the key would otherwise still show
    // the previous value.
    if (std::abs(time - track.times[nearest]) <= kKeyTimeSnap) {
        std::copy(at(nearest, 1), at(nearest, 1) + width, value);
        return;
    }
    if (track.interpolation == kStep) {
        std::copy(at(key, 1), at(key, 1) + width, value);
    } else if (!cubic) {
        const double* from = at(key, 1);
        const double* to = at(key + 1, 1);
        if (track.path == kRotation) {
            // glm's slerp takes the shorter arc, so keys stored with opposite signs do not cause a
            // long way round.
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
        // Cubic Hermite blend. Tangents are given per second, so they are multiplied by the span.
        // Halfway, the weights are 0.5 for each value, and 0.125 and -0.125 times the span for the
        // leaving and arriving tangents.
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
    // Blending the four components separately does not keep a quaternion at unit length, so it is
    // restored here. A zero length is left alone to avoid dividing by it.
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

glm::dmat4 Animator::Local(int node, double time) const {
    const tinygltf::Node& source = document_.model.nodes[static_cast<size_t>(node)];
    // Rows are translation, rotation and scale, preset to the identity; the rotation is in x, y,
    // z, w order. The node's own values replace these, then the tracks replace those.
    double parts[3][4] = {{0, 0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1, 0}};
    bool animated = false;
    for (const Track& track : tracks_) {
        if (track.node == node) {
            animated = true;
        }
    }
    // A stored matrix is used as it is only when no track drives the node, because a track
    // replaces a single part and needs the other parts separately.
    if (!animated && source.matrix.size() == 16) {
        glm::dmat4 matrix;
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                // glTF stores matrices by columns, as glm does, so element 4 * column + row needs
                // no transposing.
                matrix[column][row] = source.matrix[static_cast<size_t>(4 * column + row)];
            }
        }
        return matrix;
    }
    if (source.translation.size() == 3) {
        std::copy(source.translation.begin(), source.translation.end(), parts[kTranslation]);
    }
    if (source.rotation.size() == 4) {
        std::copy(source.rotation.begin(), source.rotation.end(), parts[kRotation]);
    }
    if (source.scale.size() == 3) {
        std::copy(source.scale.begin(), source.scale.end(), parts[kScale]);
    }
    for (const Track& track : tracks_) {
        if (track.node == node) {
            // Sample overwrites the whole row, so if two tracks drive the same part of a node, the
            // later one decides.
            Sample(track, time, parts[track.path]);
        }
    }
    const glm::dvec3 translation(parts[kTranslation][0], parts[kTranslation][1], parts[kTranslation][2]);
    const glm::dvec3 scale(parts[kScale][0], parts[kScale][1], parts[kScale][2]);
    const glm::dquat rotation = glm::normalize(QuaternionAt(parts[kRotation]));
    // The point is scaled first, then rotated, then moved, which is the order glTF prescribes.
    return glm::translate(glm::dmat4(1.0), translation) * glm::mat4_cast(rotation) *
           glm::scale(glm::dmat4(1.0), scale);
}

glm::dmat4 Animator::World(int node, double time) const {
    glm::dmat4 world = Local(node, time);
    for (int parent = document_.parents[static_cast<size_t>(node)]; parent != -1;
         parent = document_.parents[static_cast<size_t>(parent)]) {
        // Each ancestor goes on the left, since its transform applies after those of the nodes
        // below it.
        world = Local(parent, time) * world;
    }
    return world;
}

}  // namespace gltf
