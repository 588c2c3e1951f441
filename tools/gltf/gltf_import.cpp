/*
 * Samples a glTF animation at the track's key rate and turns the camera's pose at each key into a
 * camera key, held in the frame of a follow node when one is named. TrackFromDocument drives the
 * work: it resolves the names, prepares the Animator, bounds the number of keys and of poses, and
 * only then records the followed model, makes the keys and reads the lens. A step that fails
 * returns false with its reason in `error`, while what a track merely cannot hold becomes a
 * warning in the result. PutInScene afterwards carries the lens and the followed model into a
 * scene.
 */
#include "tools/gltf/gltf_import.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "rules/bake.h"
#include "rules/clock.h"
#include "rules/shotrig_api.h"
#include "tools/formats/track_file.h"
#include "tools/gltf/gltf_accessor.h"
#include "tools/gltf/gltf_animator.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_text.h"
#include "tools/text/float_text.h"
#include "tools/text/text_escape.h"

namespace gltf {

namespace {

constexpr double kHalfPi = kPiDouble / 2;
// Animation lengths this close to a whole number of keys are whole, at least.
constexpr double kWholeKeyMargin = 1e-3;
// A 3 x 3 block whose determinant, against the product of its columns' lengths, is this small
// cannot carry a camera: the measure is the same for a matrix of any scale.
constexpr double kSingular = 1e-9;

std::string Seconds(double seconds) { return tools::ShortNumberText(seconds) + " s"; }

// The distance from a time stored as a float to the next float: how far apart such times can be.
double FloatStep(double time) {
    // The sign is dropped because the spacing of floats depends on magnitude alone. At 100 s the
    // next float is 2^-17 s away, about 0.0000076 s.
    const float stored = static_cast<float>(std::abs(time));
    return static_cast<double>(std::nextafter(stored, FLT_MAX)) - static_cast<double>(stored);
}

// A NaN fails the comparison too, so it is refused along with infinities and values too large.
bool FitsFloat(double value) { return std::abs(value) <= static_cast<double>(FLT_MAX); }

bool FitsFloats(const glm::dvec3& v) { return FitsFloat(v.x) && FitsFloat(v.y) && FitsFloat(v.z); }

// The camera node itself, or the one camera among the node's descendants, found without
// recursion whatever the depth.
int CameraBelow(const Document& document, int node, std::string* error) {
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    // A node that is itself a camera is taken at once, so further cameras below it do not make the
    // choice ambiguous.
    if (nodes[static_cast<size_t>(node)].camera >= 0) {
        return node;
    }
    std::vector<int> found;
    // A stack of nodes still to open. No node is marked as visited, so the walk relies on the
    // children forming a tree.
    std::vector<int> waiting = {node};
    while (!waiting.empty()) {
        const int at = waiting.back();
        waiting.pop_back();
        const std::vector<int>& children = nodes[static_cast<size_t>(at)].children;
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            if (nodes[static_cast<size_t>(*child)].camera >= 0) {
                found.push_back(*child);
            }
            waiting.push_back(*child);
        }
    }
    const std::string name = "node " + Quoted(nodes[static_cast<size_t>(node)].name);
    if (found.empty()) {
        *error = name + " is neither a camera nor a parent of one";
        return -1;
    }
    if (found.size() > 1) {
        std::vector<std::string> names;
        // One name more than kMostShownNames is copied at most; the true total goes to QuotedList
        // separately.
        for (size_t index = 0; index < found.size() && index <= kMostShownNames; ++index) {
            names.push_back(nodes[static_cast<size_t>(found[index])].name);
        }
        *error = name + " holds several cameras: name one of " + QuotedList(names, found.size());
        return -1;
    }
    return found.front();
}

std::string Vector(const glm::dvec3& v) {
    return "(" + tools::LongNumberText(v.x) + ", " + tools::LongNumberText(v.y) + ", " +
           tools::LongNumberText(v.z) + ")";
}

}  // namespace

// Returns the animation's index, or -1 with the reason in `error`. An empty name is accepted only
// when there is no choice to make.
int ChooseAnimation(const Document& document, const std::string& name, std::string* error) {
    const std::vector<tinygltf::Animation>& animations = document.model.animations;
    std::vector<std::string> names;
    for (size_t index = 0; index < animations.size() && index <= kMostShownNames; ++index) {
        names.push_back(animations[index].name);
    }
    if (animations.empty()) {
        *error = "the file has no animation";
        return -1;
    }
    if (name.empty()) {
        if (animations.size() == 1) {
            return 0;
        }
        *error = "the file has several animations (" + QuotedList(names, animations.size()) +
                 "): name one with --animation";
        return -1;
    }
    int found = -1;
    // The search goes on after a match, since a second animation of the same name must be an error
    // and not be passed over.
    for (size_t index = 0; index < animations.size(); ++index) {
        if (animations[index].name != name) {
            continue;
        }
        if (found != -1) {
            *error = "more than one animation is named " + Quoted(name);
            return -1;
        }
        found = static_cast<int>(index);
    }
    if (found == -1) {
        *error = "no animation is named " + Quoted(name) +
                 " (the animations: " + QuotedList(names, animations.size()) + ")";
    }
    return found;
}

// Finiteness is asked of all 16 numbers, but the singularity test looks at the upper 3 x 3 block
// alone, as a translation cannot make a matrix singular.
bool Invertible(const glm::dmat4& matrix) {
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            if (!std::isfinite(matrix[column][row])) {
                return false;
            }
        }
    }
    const glm::dmat3 block(matrix);
    // The product of the column lengths is the largest determinant such columns can have. A
    // uniform scale of 0.001 gives 1e-9 for both, a ratio of 1, and passes; two parallel columns
    // give a determinant of 0 and fail. A zero column makes the size 0 and is refused as well.
    const double size = glm::length(block[0]) * glm::length(block[1]) * glm::length(block[2]);
    return size > 0 && std::isfinite(size) && std::abs(glm::determinant(block)) > kSingular * size;
}

// The lens is set in either case. Without a followed model the function stops there, and the
// scene's world, bones, locators and motion stay as the caller had them.
void PutInScene(const FromGltfResult& result, bool followed, records::Scene* scene) {
    scene->yfov = result.yfov;
    if (!followed) {
        return;
    }
    const FollowedModel& model = result.followed;
    scene->world = model.world;
    scene->bones = model.bones;
    scene->locators = model.locators;
    scene->motion = model.motion;
    scene->realize = !model.locators.empty();
}

// The path is put before errors of the conversion only; a message from LoadDocument is passed on
// as it is.
bool TrackFromGltf(const FromGltfRequest& request, FromGltfResult* result, std::string* error) {
    Document document;
    if (!LoadDocument(request.path, &document, error)) {
        return false;
    }
    if (!TrackFromDocument(document, request, result, error)) {
        *error = tools::TerminalText(request.path) + ": " + *error;
        return false;
    }
    return true;
}

namespace {

// The nodes and the animation a request names.
struct Sources {
    int camera = -1;
    int follow = -1;
    int animation = -1;
};

bool FindSources(const Document& document, const FromGltfRequest& request, Sources* sources,
                 std::string* error) {
    const int named = FindNode(document, request.camera, error);
    if (named < 0) {
        return false;
    }
    sources->camera = CameraBelow(document, named, error);
    if (sources->camera < 0) {
        return false;
    }
    // With no follow node asked for, the index stays -1, which the later steps read as keys in the
    // world's own frame.
    if (!request.follow.empty() && (sources->follow = FindNode(document, request.follow, error)) < 0) {
        return false;
    }
    sources->animation = ChooseAnimation(document, request.animation, error);
    return sources->animation >= 0;
}

// How many keys the animation lasts, at most `mostKeys`, and whether its end falls on a key.
bool CountKeys(const Animator& animator, const FromGltfRequest& request, size_t mostKeys, size_t* count,
               bool* whole, std::string* error) {
    const double length = animator.end() - animator.start();
    const double keySpan = KeySpans(length);
    // The float times' own rounding, counted in keys, is no part of the length either: within it
    // the length is a whole number of keys. It judges that only; it adds no key.
    const double margin =
        std::max(kWholeKeyMargin, KeySpans(FloatStep(animator.start()) + FloatStep(animator.end())));
    const std::string tooLong = "the animation lasts " + Seconds(length) + ", more than the " +
                                std::to_string(mostKeys) + " keys" +
                                (request.mostKeys == 0 ? " a track under 2 GiB holds" : " asked for");
    // This comes before any conversion to an integer, and its negated form also stops a NaN. As n
    // spans need n + 1 keys, a span count equal to the limit is already too long.
    if (!(keySpan < static_cast<double>(mostKeys))) {
        *error = tooLong;
        return false;
    }
    *whole = std::abs(keySpan - std::round(keySpan)) <= margin;
    // A length of 2 s is 30 spans and gives 31 keys. One of 1.99997 s is 29.99955 spans, within
    // the margin, and is rounded to 30, where floor would lose the last key. One of 2.05 s is
    // 30.75 spans: it is cut to 30 and reported as not whole.
    const double spanned = *whole ? std::round(keySpan) : std::floor(keySpan);
    if (spanned < 1.0) {
        *error = "the animation lasts " + Seconds(length) + ", less than one key (1/15 s)";
        return false;
    }
    *count = static_cast<size_t>(spanned) + 1;
    // Only rounding up can lead here: with a limit of 31, a length of 30.9995 spans passes the
    // first test, becomes 31 spans and would need 32 keys.
    if (*count > mostKeys) {
        *error = tooLong;
        return false;
    }
    return true;
}

// The camera's key at one time, in the follow node's frame (`frame`) less the eye height.
bool KeyInFrame(const glm::dmat4& world, const glm::dmat4& frame, double eyeHeight, const CameraKey* previous,
                const std::string& when, CameraKey* key, std::string* error) {
    // A glTF camera looks down its own -z with +y up, so its world matrix gives the eye in column
    // 3, the look as column 2 negated and the up in column 1.
    const KeyView view =
        KeyViewOfEye(frame, glm::dvec3(world[3]), -glm::dvec3(world[2]), glm::dvec3(world[1]), eyeHeight);
    const glm::dvec3& position = view.position;
    const glm::dvec3& look = view.look;
    const glm::dvec3& up = view.up;
    if (!FitsFloats(position)) {
        *error = when + ": the camera's position " + Vector(position) +
                 " in the follow node's frame, less the eye height, does not fit a 32-bit float";
        return false;
    }
    const double lookLength = glm::length(look);
    // The cross product's length is the two lengths times the sine of the angle between them, so
    // this refuses an up that lies along the look, where no roll can be told, whatever the
    // camera's scale. The negated comparisons catch NaN and a zero up too.
    if (!(lookLength > 0) || !std::isfinite(lookLength) ||
        !(glm::length(glm::cross(look, up)) > kSingular * lookLength * glm::length(up))) {
        *error = when + ": the camera's matrix is degenerate";
        return false;
    }
    *key = KeyOfView(position, look, up, previous);
    return true;
}

// Every key, to the request's sink or into the result, with a warning of the steep ones.
bool MakeKeys(const Animator& animator, const Sources& sources, const FromGltfRequest& request, size_t count,
              FromGltfResult* result, std::string* error) {
    const int camera = sources.camera;
    const int follow = sources.follow;
    result->keys.clear();
    // With a sink the keys are handed on one by one and result->keys stays empty, so memory does
    // not grow with the track.
    if (!request.sink) {
        result->keys.reserve(count);
    }
    size_t steep = 0, firstSteep = 0;
    CameraKey previous{};
    for (size_t index = 0; index < count; ++index) {
        // The time is worked out from the index and not summed up key by key, so rounding errors
        // do not pile up over a long track.
        const double time = animator.start() + KeySeconds(static_cast<double>(index));
        const std::string when = "key " + std::to_string(index) + " (at " + Seconds(time) + ")";
        const glm::dmat4 world = animator.World(camera, time);
        const glm::dmat4 frame = follow >= 0 ? animator.World(follow, time) : glm::dmat4(1.0);
        // Must come before KeyInFrame, which inverts this matrix without a test of its own.
        if (!Invertible(frame)) {
            *error = when + ": the follow node's matrix cannot be inverted";
            return false;
        }
        CameraKey key{};
        // The first key has no predecessor. Each later one takes its angles near the key before
        // it, so keys must be made in order: a yaw going from 179 to -179 degrees is written as
        // 181.
        if (!KeyInFrame(world, frame, request.eyeHeight, index == 0 ? nullptr : &previous, when, &key,
                        error)) {
            return false;
        }
        // Steep means more than 89 degrees up or down. Such keys are kept and only counted for the
        // warning.
        if (std::abs(static_cast<double>(key.ax)) > kHalfPi - kSteepPitchMargin) {
            // Has to run before the count goes up, as a count of 0 is what marks the first steep
            // key.
            firstSteep = steep == 0 ? index : firstSteep;
            ++steep;
        }
        previous = key;
        if (request.sink) {
            // A sink that refuses a key ends the run; the keys it took earlier are not withdrawn.
            if (!request.sink(key, error)) {
                return false;
            }
        } else {
            result->keys.push_back(key);
        }
    }
    if (steep != 0) {
        result->warnings.push_back(
            std::to_string(steep) + " keys look within 1 degree of straight up or down (the first is key " +
            std::to_string(firstSteep) + "): the host's up is fixed, so the camera is degenerate there");
    }
    return true;
}

std::string Radians(double angle) {
    return tools::ShortNumberText(angle) + " rad (" + tools::ShortNumberText(angle * 180 / kPiDouble) +
           " degrees)";
}

// The values an animation gives the camera's yfov, at its keys; empty with no such channel.
std::vector<double> AnimatedYfov(const Document& document, int animation, int camera, std::string* error) {
    // `camera` is an index into the document's cameras here, not a node as in the functions above,
    // because the pointer addresses the camera itself.
    const std::string pointer = "/cameras/" + std::to_string(camera) + "/perspective/yfov";
    const tinygltf::Animation& played = document.model.animations[static_cast<size_t>(animation)];
    std::vector<double> values;
    for (const tinygltf::AnimationChannel& channel : played.channels) {
        if (channel.target_path != kPointerPath || AnimationPointer(channel) != pointer) {
            continue;
        }
        if (channel.sampler < 0 || static_cast<size_t>(channel.sampler) >= played.samplers.size()) {
            *error = "its sampler does not exist";
            return {};
        }
        const tinygltf::AnimationSampler& sampler = played.samplers[static_cast<size_t>(channel.sampler)];
        std::vector<double> read;
        if (!ReadAccessor(document, sampler.output, AccessorUse::kScalar, &read, error)) {
            return {};
        }
        // A cubic spline keeps an in-tangent, the value and an out-tangent a key.
        const bool cubic = sampler.interpolation == "CUBICSPLINE";
        // Tangents are slopes, not angles, and would distort the range reported. For a cubic
        // spline the values sit at 1, 4, 7 and so on; otherwise each number read is a value.
        for (size_t index = cubic ? 1 : 0; index < read.size(); index += cubic ? 3 : 1) {
            values.push_back(read[index]);
        }
    }
    return values;
}

// The camera's lens for the scene, and a warning of what cannot be kept: a track holds no field
// of view, and the rig draws only a perspective.
void ReadLens(const Document& document, int cameraNode, int animation, FromGltfResult* result) {
    // The index is not negative, since CameraBelow returns only nodes that have a camera.
    const int index = document.model.nodes[static_cast<size_t>(cameraNode)].camera;
    const tinygltf::Camera& camera = document.model.cameras[static_cast<size_t>(index)];
    if (camera.type != "perspective") {
        result->warnings.push_back("the camera is " + Quoted(camera.type) +
                                   ", not a perspective: the scene keeps the default field of view");
        // Leaves before the animation is looked at: a changing yfov means nothing to a camera
        // without a perspective.
        return;
    }
    const double yfov = camera.perspective.yfov;
    // Written as a negated range so that a NaN is also answered with the warning.
    if (!(yfov > 0 && yfov < kPiDouble)) {
        result->warnings.push_back("the camera's yfov " + tools::ShortNumberText(yfov) +
                                   " is no field of view (above 0 and below pi radians): the scene keeps "
                                   "the default");
    } else {
        result->yfov = yfov;
    }
    std::string problem;
    const std::vector<double> values = AnimatedYfov(document, animation, index, &problem);
    // Read after the assignment above, so both warnings below name the lens the scene really gets.
    const std::string kept = result->yfov ? "the file's " + Radians(yfov) : std::string("the default");
    // Asked first, because AnimatedYfov returns an empty list both on failure and when no channel
    // drives the yfov; only `problem` tells them apart.
    if (!problem.empty()) {
        result->warnings.push_back(
            "the animation changes the camera's yfov, and its values cannot be read (" + problem +
            "): a track has no field of view, so the scene keeps " + kept);
    } else if (!values.empty()) {
        // A channel that holds one constant value is reported too, with both ends of the range
        // equal.
        const auto range = std::minmax_element(values.begin(), values.end());
        result->warnings.push_back("the animation changes the camera's yfov, from " + Radians(*range.first) +
                                   " to " + Radians(*range.second) +
                                   ": a track has no field of view, so the scene keeps " + kept);
    }
}

}  // namespace

bool TrackFromDocument(const Document& document, const FromGltfRequest& request, FromGltfResult* result,
                       std::string* error) {
    // A request of 0 means no limit of the caller's own, and the longest playable track applies.
    const size_t mostKeys = request.mostKeys != 0 ? request.mostKeys : static_cast<size_t>(kMostPlayableKeys);
    // The eye height is taken off every key's position, so one bad number would spoil them all; it
    // is refused before any work.
    if (!std::isfinite(request.eyeHeight)) {
        *error = "the eye height is not a finite number";
        return false;
    }
    Sources sources;
    if (!FindSources(document, request, &sources, error)) {
        return false;
    }
    const int camera = sources.camera;
    const int follow = sources.follow;
    Animator animator(document, sources.animation);
    size_t count = 0;
    bool whole = true;
    // The order counts: CountKeys reads the animation's start and end, so Prepare has to succeed
    // first.
    if (!animator.Prepare(error) || !CountKeys(animator, request, mostKeys, &count, &whole, error)) {
        return false;
    }
    // Each key multiplies the local matrix of every animated node above the camera and the
    // follow node: a deep chain of them makes that keys times nodes.
    const size_t links = animator.AnimatedLinks(camera) + (follow >= 0 ? animator.AnimatedLinks(follow) : 0);
    // Dividing the limit avoids a product of keys and links that could overflow, and the test for
    // 0 guards the division. Were the limit 1000, 3 links would allow 333 keys.
    if (links != 0 && count > kMostNodePoses / links) {
        *error = "the camera and the follow node hang below " + std::to_string(links) +
                 " animated nodes: at " + std::to_string(count) + " keys that is more than the " +
                 std::to_string(kMostNodePoses) + " poses camtrack works out";
        return false;
    }
    // Only a warning, as the keys that fit are still right. For 2.05 s the last of 31 keys is at 2
    // s, and 0.05 s is reported as left out.
    if (!whole) {
        const double length = animator.end() - animator.start();
        result->warnings.push_back("the animation lasts " + Seconds(length) +
                                   ", not a whole number of keys at 15 a second: the last " +
                                   Seconds(length - KeySeconds(static_cast<double>(count - 1))) +
                                   " are left out");
    }
    // A still shot is a valid track, but it often means that the wrong node or animation was
    // named, hence a warning and not an error.
    if (!animator.Moves(camera) && (follow < 0 || !animator.Moves(follow))) {
        result->warnings.push_back("the animation moves neither the camera nor the follow node");
    }

    // The model first: it is refused sooner, and before any key is written.
    if (request.recordFollowed && follow >= 0 &&
        !RecordFollowed(document, animator, follow, count, &result->followed, error)) {
        return false;
    }
    if (!MakeKeys(animator, sources, request, count, result, error)) {
        return false;
    }
    // Kept apart from result->keys, whose size says nothing when the keys went to a sink.
    result->keyCount = count;
    ReadLens(document, camera, sources.animation, result);
    // The file's own key times, not the sampled ones. The follow node's belong here too, since its
    // motion changes the camera's keys in its frame.
    std::vector<double> times = animator.KeyTimes(camera);
    if (follow >= 0) {
        const std::vector<double> followTimes = animator.KeyTimes(follow);
        times.insert(times.end(), followTimes.begin(), followTimes.end());
    }
    for (double& time : times) {
        // Track time starts at 0 whatever the animation's start: in an animation that begins at 1
        // s, a key at 1.5 s becomes 0.5 s.
        time -= animator.start();
    }
    result->controlSteps = ControlStepsAt(times, static_cast<uint32_t>(count));
    return true;
}

}  // namespace gltf
