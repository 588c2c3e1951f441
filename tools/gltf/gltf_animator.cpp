/*
 * Turns one animation into tracks and multiplies local matrices down a node's ancestors to give
 * its world matrix at a time. Prepare has to succeed before any query: it reads keys through
 * KeysOf, ReadKeys and ReadOnce, and fills the tables that the queries look up. A query goes from
 * Chain, which finds the links, to Product, which asks Local for each animated node and Local in
 * turn asks Sample. The const queries write to caches held in mutable members without a lock, so
 * calls on one Animator must not overlap. Prepare empties those caches, so references and results
 * tied to them end there.
 */
#include "tools/gltf/gltf_animator.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>

#include "tools/gltf/gltf_accessor.h"
#include "tools/gltf/gltf_text.h"

namespace gltf {

namespace {

// These three numbers index kPathNames, the rows of `parts` in Local and the track arrays in
// tracksOf_, so their order has to agree in all of them.
constexpr int kTranslation = 0;
constexpr int kRotation = 1;
constexpr int kScale = 2;
constexpr const char* kPathNames[] = {"translation", "rotation", "scale"};
constexpr int kLinear = 0;
constexpr int kStep = 1;
constexpr int kCubicSpline = 2;

// Accessors may overlap, but numbers read beyond twice the buffers' bytes (and this many more)
// can only come of one range of bytes read again and again.
constexpr uint64_t kSpareNumbers = uint64_t{1} << 20;

// glTF stores a rotation as x, y, z, w, while this constructor takes w first.
glm::dquat QuaternionAt(const double* xyzw) { return glm::dquat(xyzw[3], xyzw[0], xyzw[1], xyzw[2]); }

// The length of four numbers, scaled first so that no square overflows or vanishes.
double LengthOf(const double* xyzw) {
    const double largest = std::max(std::max(std::abs(xyzw[0]), std::abs(xyzw[1])),
                                    std::max(std::abs(xyzw[2]), std::abs(xyzw[3])));
    // Four zeros would otherwise lead to 0 / 0 below.
    if (!(largest > 0)) {
        return 0;
    }
    double sum = 0;
    for (int component = 0; component < 4; ++component) {
        // Each quotient is at most 1 in size, so the sum lies between 1 and 4. For 3, 4, 0, 0 the
        // largest is 4, the sum is 0.5625 + 1, its root is 1.25, and 4 times that is 5.
        sum += (xyzw[component] / largest) * (xyzw[component] / largest);
    }
    return largest * std::sqrt(sum);
}

// A unit quaternion in the direction of any that is not zero, however long.
void Normalise(double* xyzw) {
    const double largest = std::max(std::max(std::abs(xyzw[0]), std::abs(xyzw[1])),
                                    std::max(std::abs(xyzw[2]), std::abs(xyzw[3])));
    // Zero has no direction and is left as it is, so a caller that needs a unit quaternion has to
    // rule it out first.
    if (!(largest > 0)) {
        return;
    }
    for (int component = 0; component < 4; ++component) {
        xyzw[component] /= largest;
    }
    // After the first division the length is between 1 and 2, so the second division can neither
    // overflow nor divide by zero: 3, 4, 0, 0 becomes 0.75, 1, 0, 0 and then 0.6, 0.8, 0, 0.
    const double length = LengthOf(xyzw);
    for (int component = 0; component < 4; ++component) {
        xyzw[component] /= length;
    }
}

// Two keys blended by s: a rotation along the shorter arc, anything else in a line.
void Blend(const double* from, const double* to, size_t width, double s, double* value) {
    // Width alone tells a rotation from the rest: ReadKeys gives 4 to rotations and 3 to
    // translations and scales.
    if (width == 4) {
        const glm::dquat blended = glm::slerp(QuaternionAt(from), QuaternionAt(to), s);
        value[0] = blended.x;
        value[1] = blended.y;
        value[2] = blended.z;
        value[3] = blended.w;
        Normalise(value);
        return;
    }
    for (size_t component = 0; component < width; ++component) {
        // In this form two equal keys give exactly that value at every s, since the difference is
        // zero. From 2 to 6 at s = 0.25 it gives 3.
        value[component] = from[component] + s * (to[component] - from[component]);
    }
}

// A cubic spline's piece at s of a span of `span` seconds: the key's value and its out-tangent,
// the next key's value and its in-tangent.
struct SplinePiece {
    // All four are borrowed pointers into a sampler's values, each to `width` numbers; they are
    // good only while those keys live.
    const double* from;
    const double* leaving;
    const double* to;
    const double* arriving;
};
void Spline(const SplinePiece& piece, size_t width, double s, double span, double* value) {
    const double s2 = s * s, s3 = s2 * s;
    for (size_t component = 0; component < width; ++component) {
        // The Hermite weights. Tangents are per second while s runs from 0 to 1, hence the factor
        // `span`. At s = 0.5 the weights are 0.5, 0.125 * span, 0.5 and -0.125 * span, so 0 to 10
        // with zero tangents gives 5.
        value[component] = (2 * s3 - 3 * s2 + 1) * piece.from[component] +
                           (s3 - 2 * s2 + s) * span * piece.leaving[component] +
                           (-2 * s3 + 3 * s2) * piece.to[component] +
                           (s3 - s2) * span * piece.arriving[component];
    }
    // Each component is splined on its own, which leaves the unit sphere between keys, so a
    // rotation has to be brought back to length 1.
    if (width == 4) {
        Normalise(value);
    }
}

// `node` must already be known to exist, because it indexes the nodes unchecked.
std::string NodeName(const tinygltf::Model& model, int node) {
    return "node " + std::to_string(node) + " (" + Quoted(model.nodes[static_cast<size_t>(node)].name) + ")";
}

}  // namespace

// A missing extension, a missing pointer and one that is not a string all give the same empty
// text. NodeOfPointer turns that down, so PrepareChannel passes over such a channel instead of
// refusing it.
std::string AnimationPointer(const tinygltf::AnimationChannel& channel) {
    const auto extension = channel.target_extensions.find(kAnimationPointerExtension);
    if (extension == channel.target_extensions.end() || !extension->second.IsObject()) {
        return "";
    }
    const tinygltf::Value& pointer = extension->second.Get("pointer");
    return pointer.IsString() ? pointer.Get<std::string>() : "";
}

namespace {

// What a channel's path moves: true with `path` for a node's translation, rotation or scale;
// true with `moves` false for morph weights, which move no node.
bool PathOf(const std::string& name, int* path, bool* moves, std::string* error) {
    *moves = true;
    // For weights `path` is not written, so the caller has to look at `moves` before using it.
    if (name == "translation") {
        *path = kTranslation;
    } else if (name == "rotation") {
        *path = kRotation;
    } else if (name == "scale") {
        *path = kScale;
    } else if (name == "weights") {
        *moves = false;
    } else {
        *error = "its path " + Quoted(name) + " is not one of glTF's (translation, rotation, scale, weights)";
        return false;
    }
    return true;
}

// "/nodes/3/rotation" as node 3 and its path; false for a pointer at anything but a node's
// translation, rotation or scale.
bool NodeOfPointer(const std::string& pointer, int* node, std::string* path) {
    const std::string prefix = "/nodes/";
    if (pointer.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    // In "/nodes/3/rotation" the prefix is 7 characters long, the slash is found at 8, the digits
    // are "3" and the rest is "rotation". Without a second slash the digits run to the end of the
    // text, and the test below refuses it.
    const size_t slash = pointer.find('/', prefix.size());
    const std::string digits = pointer.substr(prefix.size(), slash - prefix.size());
    // Nine digits at most keep std::stoi within an int (999999999 fits). The test for digits
    // refuses signs and spaces, which std::stoi would accept.
    if (slash == std::string::npos || digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    const std::string part = pointer.substr(slash + 1);
    // The whole remainder has to match, so "/nodes/3/rotation/0" is refused too. Whether the node
    // exists is left to PrepareChannel.
    if (part != "translation" && part != "rotation" && part != "scale") {
        return false;
    }
    *node = std::stoi(digits);
    *path = part;
    return true;
}

bool InterpolationOf(const std::string& name, int* interpolation, std::string* error) {
    // An empty name counts as LINEAR, glTF's default when a sampler names none.
    if (name == "LINEAR" || name.empty()) {
        *interpolation = kLinear;
    } else if (name == "STEP") {
        *interpolation = kStep;
    } else if (name == "CUBICSPLINE") {
        *interpolation = kCubicSpline;
    } else {
        *error = "unknown interpolation " + Quoted(name);
        return false;
    }
    return true;
}

}  // namespace

// A sampler's times and values, read and checked: they pair up, the times increase, no rotation
// key has length zero.
bool Animator::ReadKeys(const tinygltf::AnimationSampler& sampler, int interpolation, int use, int path,
                        std::shared_ptr<const Keys>* read, std::string* error) {
    // Filled here while still writable, then handed out as const; after that only its mutable
    // sample cache changes.
    auto keys = std::make_shared<Keys>();
    keys->interpolation = interpolation;
    keys->width = path == kRotation ? 4u : 3u;
    if (!ReadOnce(sampler.input, static_cast<int>(AccessorUse::kTimes), &keys->times, error) ||
        !ReadOnce(sampler.output, use, &keys->values, error)) {
        return false;
    }
    const std::vector<double>& times = *keys->times;
    const std::vector<double>& values = *keys->values;
    // A cubic key holds three groups of numbers, so a cubic rotation has 12 to a key and 5 times
    // need 60 values.
    const size_t perKey = keys->width * (interpolation == kCubicSpline ? 3u : 1u);
    // Both tests are needed: 61 values at 12 a key still divide to 5, and only the remainder shows
    // that they do not fit.
    if (values.size() / perKey != times.size() || values.size() % perKey != 0) {
        *error = "its times and values do not pair up";
        return false;
    }
    // greater_equal finds repeated times as well as falling ones. Sample relies on this: it
    // divides by the span between neighbours and searches the times as a sorted list.
    if (std::adjacent_find(times.begin(), times.end(), std::greater_equal<double>()) != times.end()) {
        *error = "its times do not increase";
        return false;
    }
    if (path == kRotation) {
        // As a node's rotation of length zero is refused, so is a key's: it is no rotation.
        for (size_t key = 0; key < times.size(); ++key) {
            // The value is the middle group of a cubic key: for key 2 it starts at (3 * 2 + 1) * 4
            // = 28, against 8 when there are no tangents. Tangents are not tested, since a tangent
            // of zero is ordinary.
            const size_t at = (interpolation == kCubicSpline ? 3 * key + 1 : key) * 4;
            if (!(LengthOf(&values[at]) > 1e-6)) {
                *error = "its key " + std::to_string(key) + " is a rotation of length zero";
                return false;
            }
        }
    }
    *read = std::move(keys);
    return true;
}

bool Animator::KeysOf(const tinygltf::AnimationSampler& sampler, int path, std::shared_ptr<const Keys>* keys,
                      std::string* error) {
    int interpolation = kLinear;
    if (!InterpolationOf(sampler.interpolation, &interpolation, error)) {
        return false;
    }
    // Each path has its own use, so the use in the cache key below also keeps the paths apart, and
    // with them the width and the rotation check.
    const AccessorUse use = path == kRotation      ? AccessorUse::kRotation
                            : path == kTranslation ? AccessorUse::kTranslation
                                                   : AccessorUse::kScale;
    const std::array<int, 4> samplerKey = {sampler.input, sampler.output, interpolation,
                                           static_cast<int>(use)};
    const auto known = samplers_.find(samplerKey);
    if (known != samplers_.end()) {
        *keys = known->second;
        return true;
    }
    if (!ReadKeys(sampler, interpolation, static_cast<int>(use), path, keys, error)) {
        return false;
    }
    // Stored only after ReadKeys has accepted the keys, so whatever is found in samplers_ has
    // passed its checks for this use.
    samplers_.emplace(samplerKey, *keys);
    return true;
}

bool Animator::PrepareChannel(size_t index, std::string* error) {
    const tinygltf::Model& model = document_.model;
    const tinygltf::Animation& animation = model.animations[static_cast<size_t>(animation_)];
    const tinygltf::AnimationChannel& channel = animation.channels[index];
    Track track;
    bool moves = true;
    int node = channel.target_node;
    std::string pathName = channel.target_path;
    // A pointer at a node's translation, rotation or scale replaces both node and path here, and
    // from then on the channel is treated like a plain one.
    if (pathName == kPointerPath && !NodeOfPointer(AnimationPointer(channel), &node, &pathName)) {
        return true;  // a pointer at a camera's lens, a material: no node moves
    }
    if (!PathOf(pathName, &track.path, &moves, error)) {
        return false;
    }
    // Channels that move no node leave before their node and sampler are looked at, so nothing
    // wrong with those is reported for them.
    if (!moves) {
        return true;
    }
    if (node == -1) {
        return true;  // a channel without a node is for an extension
    }
    if (node < 0 || static_cast<size_t>(node) >= model.nodes.size()) {
        *error = "its node " + std::to_string(node) + " does not exist";
        return false;
    }
    // Local uses such a matrix whole and builds from translation, rotation and scale only
    // otherwise; a track on one path would throw the matrix away.
    if (!model.nodes[static_cast<size_t>(node)].matrix.empty()) {
        *error = "it animates " + NodeName(model, node) +
                 ", which has a matrix: glTF animates only nodes given by translation, rotation and scale";
        return false;
    }
    // try_emplace keeps an entry that is already there, so a node's translation and rotation
    // channels fill different slots of one array. The reference stays good because nothing else is
    // added to tracksOf_ before it is used.
    std::array<int, 3>& paths = tracksOf_.try_emplace(node, std::array<int, 3>{-1, -1, -1}).first->second;
    // This also catches a plain channel and a pointer channel that drive the same path of one
    // node, since both have been brought to the same form.
    if (paths[static_cast<size_t>(track.path)] != -1) {
        *error =
            "a second channel on the " + std::string(kPathNames[track.path]) + " of " + NodeName(model, node);
        return false;
    }
    if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= animation.samplers.size()) {
        *error = "its sampler does not exist";
        return false;
    }
    track.node = node;
    if (!KeysOf(animation.samplers[static_cast<size_t>(channel.sampler)], track.path, &track.keys, error)) {
        return false;
    }
    const std::vector<double>& times = *track.keys->times;
    // The first track sets the range instead of widening it: start_ begins at 0, and keys from 2
    // to 5 would otherwise give a start of 0. Times increase, so front and back are the extremes.
    start_ = tracks_.empty() ? times.front() : std::min(start_, times.front());
    end_ = tracks_.empty() ? times.back() : std::max(end_, times.back());
    // The index has to be taken before the push, while the size is still the position the track
    // will get.
    paths[static_cast<size_t>(track.path)] = static_cast<int>(tracks_.size());
    tracks_.push_back(std::move(track));
    return true;
}

bool Animator::ReadOnce(int accessor, int use, std::shared_ptr<const std::vector<double>>* values,
                        std::string* error) {
    // The use is part of the key because ReadAccessor is told it: the same accessor read for
    // another use is read and checked again.
    const auto known = accessors_.find({accessor, use});
    if (known != accessors_.end()) {
        *values = known->second;
        return true;
    }
    auto read = std::make_shared<std::vector<double>>();
    if (!ReadAccessor(document_, accessor, static_cast<AccessorUse>(use), read.get(), error)) {
        return false;
    }
    uint64_t bytes = 0;
    for (const std::string_view buffer : document_.buffers) {
        bytes += buffer.size();
    }
    // Only fresh reads are counted, as a cached accessor has returned above; the total runs over
    // all channels of one Prepare.
    numbersRead_ += read->size();
    // With 1000 bytes of buffers the limit is 2000 + 1048576 = 1050576 numbers, so small files
    // with some overlap pass.
    if (numbersRead_ > 2 * bytes + kSpareNumbers) {
        *error = "its accessors hold " + std::to_string(numbersRead_) +
                 " numbers so far, more than twice the bytes of the buffers (" + std::to_string(bytes) +
                 "): only accessors over the same bytes again and again hold so many";
        return false;
    }
    // The map takes its own share of the numbers first; moving `read` before this would store an
    // empty pointer.
    accessors_.emplace(std::make_pair(accessor, use), read);
    *values = std::move(read);
    return true;
}

bool Animator::Prepare(std::string* error) {
    // Everything derived from tracks goes together: a chain or local matrix kept from an earlier
    // call would speak of tracks that are gone.
    tracks_.clear();
    tracksOf_.clear();
    chains_.clear();
    accessors_.clear();
    samplers_.clear();
    locals_.clear();
    localsAt_.clear();
    numbersRead_ = 0;
    // Success without tracks: Moves is then false for every node, and Local gives each node's own
    // pose at any time.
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
    // An animation whose channels were all passed over, such as one with only morph weights, ends
    // here as an error.
    if (tracks_.empty()) {
        *error = "animation " + Quoted(animation.name) + " moves no node";
        return false;
    }
    return true;
}

bool Animator::Moves(int node) const {
    // A node's parent is -1 at the root, which ends the walk; the parents must not form a loop.
    for (int at = node; at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        if (tracksOf_.count(at) != 0) {
            return true;
        }
    }
    return false;
}

std::vector<double> Animator::KeyTimes(int node) const {
    std::vector<double> times;
    for (int at = node; at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        const auto tracks = tracksOf_.find(at);
        if (tracks == tracksOf_.end()) {
            continue;
        }
        // Of the three slots only those with a track count; a node with just a rotation adds one
        // list of times.
        for (const int track : tracks->second) {
            if (track >= 0) {
                const std::vector<double>& own = *tracks_[static_cast<size_t>(track)].keys->times;
                times.insert(times.end(), own.begin(), own.end());
            }
        }
    }
    return times;
}

const double* Animator::Sample(const Keys& keys, double time) const {
    // Local matrices are cached by node, but several tracks may share one set of keys; this saves
    // the second search and blend at the same time. The pointer returned is into the keys
    // themselves and is overwritten by a sample at another time, so the caller copies from it at
    // once.
    if (keys.sampled && keys.sampledAt == time) {
        return keys.sample;
    }
    keys.sampled = true;
    keys.sampledAt = time;
    double* value = keys.sample;
    const std::vector<double>& times = *keys.times;
    const std::vector<double>& values = *keys.values;
    const size_t width = keys.width;
    const bool cubic = keys.interpolation == kCubicSpline;
    // In a cubic spline each key holds an in-tangent, the value and an out-tangent.
    auto at = [&](size_t key, size_t part) { return &values[(cubic ? 3 * key + part : key) * width]; };
    const size_t last = times.size() - 1;
    // Outside the keys the nearest end is held. A single key always ends here too, as it is both
    // front and back, so the code below can count on a next key.
    if (time <= times.front() || time >= times.back()) {
        const double* held = at(time <= times.front() ? 0 : last, 1);
        std::copy(held, held + width, value);
        return value;
    }
    // The first key later than `time`, less one, is the key at or before it. With times 0, 1, 2
    // and time 1, upper_bound gives 2 and so key 1 with s = 0. The ends are dealt with above, so
    // key + 1 exists.
    const size_t key =
        static_cast<size_t>(std::upper_bound(times.begin(), times.end(), time) - times.begin()) - 1;
    const double span = times[key + 1] - times[key];
    const double s = (time - times[key]) / span;
    // Key times are stored as floats: a time that is a key's once stored as a float is that key,
    // however far from zero (where floats are far apart) it lies, as long as floats there are
    // close beside the keys' spacing. Where they are not, the times are exactly what the file
    // says (1e7 and 1e7 + 1), and the time between them is between them.
    const size_t nearest = s < 0.5 ? key : key + 1;
    const float stored = static_cast<float>(times[nearest]);
    const double floatStep = static_cast<double>(std::nextafter(std::abs(stored), FLT_MAX)) -
                             static_cast<double>(std::abs(stored));
    // A key written as 0.1 is stored as about 0.1000000015, slightly later than 0.1 as a double.
    // Asked for 0.1, STEP would still show the key before; here both round to the same float and
    // the key itself is taken.
    if (static_cast<float>(time) == stored && 2 * floatStep < span) {
        std::copy(at(nearest, 1), at(nearest, 1) + width, value);
        return value;
    }
    // STEP keeps the earlier key's value until the next key is reached.
    if (keys.interpolation == kStep) {
        std::copy(at(key, 1), at(key, 1) + width, value);
    } else if (!cubic) {
        Blend(at(key, 1), at(key + 1, 1), width, s, value);
    } else {
        // The order is that of SplinePiece: this key's value and out-tangent (parts 1 and 2), then
        // the next key's value and in-tangent (parts 1 and 0).
        Spline({at(key, 1), at(key, 2), at(key + 1, 1), at(key + 1, 0)}, width, s, span, value);
    }
    return value;
}

glm::dmat4 Animator::Local(int node, double time) const {
    const tinygltf::Node& source = document_.model.nodes[static_cast<size_t>(node)];
    const auto tracks = tracksOf_.find(node);
    // glTF lists a matrix column by column, as glm indexes it, so element 12 is the first of the
    // last column. PrepareChannel refuses tracks on such nodes.
    if (tracks == tracksOf_.end() && source.matrix.size() == 16) {
        glm::dmat4 matrix;
        for (int column = 0; column < 4; ++column) {
            for (int row = 0; row < 4; ++row) {
                matrix[column][row] = source.matrix[static_cast<size_t>(4 * column + row)];
            }
        }
        return matrix;
    }
    // What a node has when it gives nothing: no translation, the identity rotation, scale 1. Only
    // the rotation uses the fourth number.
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
    // Tracks overwrite the node's own values path by path, so a path without a track keeps what
    // the node says.
    if (tracks != tracksOf_.end()) {
        for (int path = 0; path < 3; ++path) {
            const int track = tracks->second[static_cast<size_t>(path)];
            if (track >= 0) {
                const Track& driving = tracks_[static_cast<size_t>(track)];
                const double* sampled = Sample(*driving.keys, time);
                std::copy(sampled, sampled + driving.keys->width, parts[path]);
            }
        }
    }
    const glm::dvec3 translation(parts[kTranslation][0], parts[kTranslation][1], parts[kTranslation][2]);
    const glm::dvec3 scale(parts[kScale][0], parts[kScale][1], parts[kScale][2]);
    // mat3_cast gives a pure rotation only for a unit quaternion, and a node's own rotation comes
    // straight from the file.
    Normalise(parts[kRotation]);
    const glm::dquat rotation = QuaternionAt(parts[kRotation]);
    // T * R * S, composed directly: the rotation's columns scaled, the translation below them.
    glm::dmat4 local(glm::mat3_cast(rotation));
    // Scaling columns is the same as multiplying by S on the right: a scale of 2, 1, 1 doubles the
    // first column only.
    for (int column = 0; column < 3; ++column) {
        local[column] *= scale[column];
    }
    local[3] = glm::dvec4(translation, 1.0);
    return local;
}

// The reference stays good while other chains are added, because a std::map does not move its
// elements; Prepare ends it.
const std::vector<Animator::Link>& Animator::Chain(int node, int above) const {
    const auto known = chains_.find({node, above});
    if (known != chains_.end()) {
        return known->second;
    }
    // From the top down; still nodes next to each other become one matrix, so a frame costs as
    // many products as the chain has animated nodes, however deep it is.
    std::vector<int> path;
    // `above` itself is left out, which makes the product relative to it. If it is not met on the
    // way up, the walk ends at the root.
    for (int at = node; at != above && at != -1; at = document_.parents[static_cast<size_t>(at)]) {
        path.push_back(at);
    }
    std::vector<Link> chain;
    for (auto at = path.rbegin(); at != path.rend(); ++at) {
        if (tracksOf_.count(*at) != 0) {
            chain.push_back({*at, glm::dmat4(1.0)});
        } else {
            if (chain.empty() || chain.back().node != -1) {
                chain.push_back({-1, glm::dmat4(1.0)});
            }
            // Any time would do here, since Local ignores it for a node without tracks. Still A
            // and B, animated C and still D become three links: A * B, C and D.
            chain.back().still = chain.back().still * Local(*at, 0);
        }
    }
    return chains_.emplace(std::make_pair(node, above), std::move(chain)).first->second;
}

glm::dmat4 Animator::World(int node, double time) const { return Product(Chain(node, -1), time); }

glm::dmat4 Animator::WorldBelow(int ancestor, int node, double time) const {
    return Product(Chain(node, ancestor), time);
}

glm::dmat4 Animator::Product(const std::vector<Link>& chain, double time) const {
    // The first query after Prepare finds these empty and sizes them, one slot to a node.
    if (locals_.size() != document_.model.nodes.size()) {
        locals_.assign(document_.model.nodes.size(), glm::dmat4(1.0));
        // NaN equals nothing, not even itself, so each slot counts as out of date until its matrix
        // is first made.
        localsAt_.assign(document_.model.nodes.size(), std::nan(""));
    }
    glm::dmat4 world(1.0);
    for (const Link& link : chain) {
        if (link.node == -1) {
            world = world * link.still;
            continue;
        }
        const size_t at = static_cast<size_t>(link.node);
        // One matrix is kept for each node, at the last time asked: queries for several nodes at
        // one time share it, while switching between times makes it again.
        if (!(localsAt_[at] == time)) {
            locals_[at] = Local(link.node, time);
            localsAt_[at] = time;
        }
        // Links run from the top down, so each child goes on the right of its parent's product.
        world = world * locals_[at];
    }
    return world;
}

size_t Animator::AnimatedLinks(int node) const {
    size_t links = 0;
    for (const Link& link : Chain(node, -1)) {
        // Runs of still nodes count as nothing here, though each still costs World one product.
        links += link.node != -1 ? 1 : 0;
    }
    return links;
}

}  // namespace gltf
