/*
 * Converts camera tracks between glTF and the host's keys, in both directions. TrackFromGltf loads
 * a document, picks the camera, follow node and animation, and samples them at a fixed key rate,
 * expressing each view in the follow node's frame. TrackToGltf places the keys under a model node,
 * writes them as a linear animation and adds a line along the eye's path. The two mirror each
 * other over the eye height, which is taken off along the world's y on the way in and put back on
 * the way out.
 */
#include "tools/gltf_track.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <glm/gtc/matrix_inverse.hpp>
#include <sstream>

#include "shotrig/shotrig_api.h"
#include "tools/gltf_scene.h"

namespace gltf {

namespace {

constexpr double kHalfPi = 1.57079632679489661923;
// Animation lengths this close to a whole number of keys are whole.
constexpr double kWholeKeyMargin = 1e-3;
// A matrix whose 3 x 3 block has a determinant this small cannot carry a camera.
constexpr double kSingular = 1e-12;
const glm::dvec3 kWorldUp(0, 1, 0);

std::string Seconds(double seconds) {
    std::ostringstream text;
    text.precision(6);
    text << seconds << " s";
    return text.str();
}

// Puts each name in quotes with commas between, for error messages; an empty list reads as none.
std::string List(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += (text.empty() ? "\"" : ", \"") + name + "\"";
    }
    return text.empty() ? "none" : text;
}

// The camera node itself, or the one camera among the node's descendants.
int CameraBelow(const Document& document, int node, std::string* error) {
    const std::vector<tinygltf::Node>& nodes = document.model.nodes;
    // A camera on the named node itself wins, even if other cameras hang below it.
    if (nodes[static_cast<size_t>(node)].camera >= 0) {
        return node;
    }
    std::vector<int> found;
    // A std::function is used because the lambda calls itself. It also descends below cameras it
    // has found, so nested ones are counted. LoadDocument has already checked the child indices
    // and ruled out loops, so the recursion ends.
    std::function<void(int)> visit = [&](int at) {
        for (int child : nodes[static_cast<size_t>(at)].children) {
            if (nodes[static_cast<size_t>(child)].camera >= 0) {
                found.push_back(child);
            }
            visit(child);
        }
    };
    visit(node);
    const std::string name = "node \"" + nodes[static_cast<size_t>(node)].name + "\"";
    if (found.empty()) {
        *error = name + " is neither a camera nor a parent of one";
        return -1;
    }
    if (found.size() > 1) {
        std::vector<std::string> names;
        for (int camera : found) {
            names.push_back(nodes[static_cast<size_t>(camera)].name);
        }
        *error = name + " holds several cameras: name one of " + List(names);
        return -1;
    }
    return found.front();
}

// An empty name is accepted only when there is exactly one animation to choose. Of several with
// the same name, the first is taken.
int ChooseAnimation(const Document& document, const std::string& name, std::string* error) {
    const std::vector<tinygltf::Animation>& animations = document.model.animations;
    std::vector<std::string> names;
    for (const tinygltf::Animation& animation : animations) {
        names.push_back(animation.name);
    }
    if (animations.empty()) {
        *error = "the file has no animation";
        return -1;
    }
    if (name.empty()) {
        if (animations.size() == 1) {
            return 0;
        }
        *error = "the file has several animations (" + List(names) + "): name one with --animation";
        return -1;
    }
    for (size_t index = 0; index < animations.size(); ++index) {
        if (animations[index].name == name) {
            return static_cast<int>(index);
        }
    }
    *error = "no animation is named \"" + name + "\" (the animations: " + List(names) + ")";
    return -1;
}

// Only the 3 x 3 block matters, as translation cannot make an affine matrix singular. The
// determinant shrinks with the cube of a uniform scale: 0.001 gives 1e-9 and passes, 0.00001 gives
// 1e-15 and fails.
bool Invertible(const glm::dmat4& matrix) {
    return std::abs(glm::determinant(glm::dmat3(matrix))) > kSingular;
}

}  // namespace

// Everything that can be refused by name is settled before sampling begins. A failure during
// sampling can leave warnings and some of the keys in the result.
bool TrackFromGltf(const FromGltfRequest& request, FromGltfResult* result, std::string* error) {
    Document document;
    // This error already names the file, so it is passed on without the prefix that fail adds.
    if (!LoadDocument(request.path, &document, error)) {
        return false;
    }
    auto fail = [&](const std::string& problem) {
        *error = request.path + ": " + problem;
        return false;
    };
    std::string problem;
    const int named = FindNode(document, request.camera, &problem);
    if (named < 0) {
        return fail(problem);
    }
    const int camera = CameraBelow(document, named, &problem);
    if (camera < 0) {
        return fail(problem);
    }
    // Staying at -1 means that no follow node was asked for and the keys are relative to the
    // world.
    int follow = -1;
    if (!request.follow.empty() && (follow = FindNode(document, request.follow, &problem)) < 0) {
        return fail(problem);
    }
    const int animation = ChooseAnimation(document, request.animation, &problem);
    if (animation < 0) {
        return fail(problem);
    }
    // The animator holds a reference to the document, which must outlive it.
    Animator animator(document, animation);
    if (!animator.Prepare(&problem)) {
        return fail(problem);
    }

    const double length = animator.end() - animator.start();
    const double keySpan = length * kKeysPerSecond;
    // Passing this test guarantees at least two keys below.
    if (keySpan + kWholeKeyMargin < 1.0) {
        return fail("the animation lasts " + Seconds(length) + ", less than one key (1/15 s)");
    }
    // Both ends get a key, so 2 s at 15 a second gives 30 steps and 31 keys. The margin keeps a
    // length stored as 29.9999 steps from being cut to 29. A length of 0.99 s is 14.85 steps: 15
    // keys, the last at 14/15 s, with about 0.057 s left over.
    const size_t count = static_cast<size_t>(std::floor(keySpan + kWholeKeyMargin)) + 1;
    if (std::abs(keySpan - std::round(keySpan)) > kWholeKeyMargin) {
        result->warnings.push_back("the animation lasts " + Seconds(length) +
                                   ", not a whole number of keys at 15 a second: the last " +
                                   Seconds(length - static_cast<double>(count - 1) / kKeysPerSecond) +
                                   " are left out");
    }
    // Only a warning, because a still camera makes a valid track.
    if (!animator.Moves(camera) && (follow < 0 || !animator.Moves(follow))) {
        result->warnings.push_back("the animation moves neither the camera nor the follow node");
    }

    result->keys.clear();
    size_t steep = 0, firstSteep = 0;
    glm::dmat4 firstFollow(1.0);
    for (size_t index = 0; index < count; ++index) {
        // Worked out from the index rather than by adding up steps, so rounding does not
        // accumulate over a long track.
        const double time = animator.start() + static_cast<double>(index) / kKeysPerSecond;
        const glm::dmat4 world = animator.World(camera, time);
        const glm::dmat4 frame = follow >= 0 ? animator.World(follow, time) : glm::dmat4(1.0);
        // Has to come before the two inversions below, and is repeated for each key because the
        // follow node may be animated.
        if (!Invertible(frame)) {
            return fail("the follow node's matrix cannot be inverted at " + Seconds(time));
        }
        // Any difference from the first frame counts as movement, without a tolerance. Each key
        // uses the frame of its own time, while followWorld at the end describes the first one.
        if (index == 0) {
            firstFollow = frame;
        } else if (frame != firstFollow) {
            result->followMoves = true;
        }
        // Directions need only the 3 x 3 block, as the follow node's position must not shift them.
        const glm::dmat3 toFrame = glm::inverse(glm::dmat3(frame));
        // Taken off in world space, before the change of frame, because the height is measured
        // along the world's y however the follow node is turned. An eye at y 2 with a height of
        // 1.5 gives 0.5.
        const glm::dvec3 eye = glm::dvec3(world[3]) - request.eyeHeight * kWorldUp;
        const glm::dvec3 position = glm::dvec3(glm::inverse(frame) * glm::dvec4(eye, 1.0));
        // A glTF camera looks along its own -z with +y up, so the matrix's third column is negated
        // and its second is used as it stands.
        const glm::dvec3 look = toFrame * -glm::dvec3(world[2]);
        const glm::dvec3 up = toFrame * glm::dvec3(world[1]);
        // A zero look direction, or one parallel to up, leaves the camera's roll undefined.
        if (glm::length(look) < kSingular || glm::length(glm::cross(look, up)) < kSingular) {
            return fail("the camera's matrix is degenerate at " + Seconds(time));
        }
        // Each key is built with a pointer to the one before it, null for the first. The call has
        // returned before push_back can move the stored keys.
        result->keys.push_back(
            KeyOfView(position, look, up, result->keys.empty() ? nullptr : &result->keys.back()));
        if (std::abs(static_cast<double>(result->keys.back().ax)) > kHalfPi - kSteepPitchMargin) {
            // The index is taken only while the count is still zero, so it stays at the first such
            // key.
            firstSteep = steep == 0 ? index : firstSteep;
            ++steep;
        }
    }
    if (steep != 0) {
        result->warnings.push_back(
            std::to_string(steep) + " keys look within 1 degree of straight up or down (the first is key " +
            std::to_string(firstSteep) + "): the host's up is fixed, so the camera is degenerate there");
    }
    result->followWorld = HostWorldOf(firstFollow);
    return true;
}

namespace {

// One buffer, a view and an accessor for each array of floats.
class BufferBuilder {
public:
    // Add writes to buffer 0, so the model must have no buffer of its own before this.
    explicit BufferBuilder(tinygltf::Model* model) : model_(model) { model_->buffers.emplace_back(); }

    // Appends the floats to the shared buffer and returns the new accessor's index. The values
    // must fill whole elements of the type, and must not be empty when bounds are asked for.
    int Add(const std::vector<float>& values, int type, bool bounds) {
        std::vector<unsigned char>& data = model_->buffers[0].data;
        tinygltf::BufferView view;
        view.buffer = 0;
        // The offset is the size before growing: after 3 times of 4 bytes, the next array starts
        // at 12. As everything stored is a 4-byte float, each offset stays aligned.
        view.byteOffset = data.size();
        view.byteLength = values.size() * sizeof(float);
        data.resize(data.size() + view.byteLength);
        std::memcpy(data.data() + view.byteOffset, values.data(), view.byteLength);
        model_->bufferViews.push_back(view);

        tinygltf::Accessor accessor;
        accessor.bufferView = static_cast<int>(model_->bufferViews.size() - 1);
        accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
        accessor.type = type;
        const size_t width =
            static_cast<size_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(type)));
        accessor.count = values.size() / width;
        // glTF requires minimum and maximum for animation times and for vertex positions, which
        // are the two uses that ask for them here.
        if (bounds) {
            accessor.minValues.assign(width, values[0]);
            accessor.maxValues.assign(width, values[0]);
            // The remainder picks the component: with a width of 3, index 4 is the y of the second
            // element.
            for (size_t index = 0; index < values.size(); ++index) {
                accessor.minValues[index % width] =
                    std::min<double>(accessor.minValues[index % width], values[index]);
                accessor.maxValues[index % width] =
                    std::max<double>(accessor.maxValues[index % width], values[index]);
            }
        }
        model_->accessors.push_back(accessor);
        return static_cast<int>(model_->accessors.size() - 1);
    }

private:
    tinygltf::Model* model_;
};

}  // namespace

bool TrackToGltf(const ToGltfRequest& request, std::string* bytes, std::string* error) {
    if (request.keys.size() < 2) {
        *error = "a track of fewer than two keys does not play";
        return false;
    }
    // The matrix is needed both ways: forwards to place the eye path in the world, and inverted to
    // bring the lift into the model's space.
    const glm::dmat4 model = GltfWorldOf(request.world);
    if (!Invertible(model)) {
        *error = "the model's world matrix cannot be inverted";
        return false;
    }
    // The host lifts the eye along the world's y; under the model that is this local offset.
    const glm::dvec3 lift = glm::inverse(glm::dmat3(model)) * (request.eyeHeight * kWorldUp);

    std::vector<float> times, translations, rotations, eyes;
    // Starting from the identity gives the first key a w that is not negative.
    glm::dquat previous(1, 0, 0, 0);
    for (size_t index = 0; index < request.keys.size(); ++index) {
        const CameraPose pose = PoseOfKey(request.keys[index]);
        const glm::dvec3 local = pose.position + lift;
        // The same rotation on the near side of the previous one, for players that blend linearly.
        const glm::dquat rotation = glm::dot(previous, pose.rotation) < 0 ? -pose.rotation : pose.rotation;
        previous = rotation;
        // The path node is a root without a transform, so its points have to be in world space,
        // unlike the camera's translations.
        const glm::dvec3 eye = glm::dvec3(model * glm::dvec4(local, 1.0));
        times.push_back(static_cast<float>(static_cast<double>(index) / kKeysPerSecond));
        for (int axis = 0; axis < 3; ++axis) {
            translations.push_back(static_cast<float>(local[axis]));
            eyes.push_back(static_cast<float>(eye[axis]));
        }
        rotations.insert(rotations.end(), {static_cast<float>(rotation.x), static_cast<float>(rotation.y),
                                           static_cast<float>(rotation.z), static_cast<float>(rotation.w)});
    }

    tinygltf::Model gltf;
    gltf.asset.version = "2.0";
    gltf.asset.generator = "camtrack";
    BufferBuilder buffers(&gltf);
    // Both channels share this one time accessor.
    const int timeAccessor = buffers.Add(times, TINYGLTF_TYPE_SCALAR, true);
    const int translationAccessor = buffers.Add(translations, TINYGLTF_TYPE_VEC3, false);
    const int rotationAccessor = buffers.Add(rotations, TINYGLTF_TYPE_VEC4, false);
    const int eyeAccessor = buffers.Add(eyes, TINYGLTF_TYPE_VEC3, true);

    // These lens values are fixed and do not depend on the keys; yfov is in radians, so 0.8 is
    // about 46 degrees.
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.name = kCameraNodeName;
    camera.perspective.yfov = 0.8;
    camera.perspective.znear = 0.05;
    camera.perspective.zfar = 1000.0;
    gltf.cameras.push_back(camera);

    tinygltf::Node modelNode;
    modelNode.name = kModelNodeName;
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            modelNode.matrix.push_back(model[column][row]);
        }
    }
    // Node numbers follow the order in gltf.nodes below: 0 the model, 1 the camera, 2 the eye
    // path. The animation targets and the scene's roots use the same numbers.
    modelNode.children = {1};
    tinygltf::Node cameraNode;
    cameraNode.name = kCameraNodeName;
    cameraNode.camera = 0;
    // The first key is the rest pose. It is given as translation and rotation because glTF does
    // not allow a matrix on an animated node.
    cameraNode.translation = {translations[0], translations[1], translations[2]};
    cameraNode.rotation = {rotations[0], rotations[1], rotations[2], rotations[3]};
    tinygltf::Node pathNode;
    pathNode.name = kEyePathNodeName;
    pathNode.mesh = 0;
    gltf.nodes = {modelNode, cameraNode, pathNode};

    tinygltf::Primitive line;
    line.attributes["POSITION"] = eyeAccessor;
    // Without indices, the points are joined in key order into one open line.
    line.mode = TINYGLTF_MODE_LINE_STRIP;
    tinygltf::Mesh path;
    path.name = kEyePathNodeName;
    path.primitives.push_back(line);
    gltf.meshes.push_back(path);

    tinygltf::Animation animation;
    animation.name = request.name;
    // Each pass adds a sampler and the channel that uses it, both aimed at the camera node.
    for (int accessor : {translationAccessor, rotationAccessor}) {
        tinygltf::AnimationSampler sampler;
        sampler.input = timeAccessor;
        sampler.output = accessor;
        sampler.interpolation = "LINEAR";
        animation.samplers.push_back(sampler);
        tinygltf::AnimationChannel channel;
        channel.sampler = static_cast<int>(animation.samplers.size() - 1);
        channel.target_node = 1;
        channel.target_path = accessor == translationAccessor ? "translation" : "rotation";
        animation.channels.push_back(channel);
    }
    gltf.animations.push_back(animation);

    tinygltf::Scene scene;
    scene.name = request.name;
    // Only roots are listed; the camera is reached through the model node.
    scene.nodes = {0, 2};
    gltf.scenes.push_back(scene);
    gltf.defaultScene = 0;

    std::ostringstream out;
    tinygltf::TinyGLTF writer;
    // The third argument asks for indented text and the fourth for a .glb, so exactly one of them
    // is set.
    if (!writer.WriteGltfSceneToStream(&gltf, out, !request.binary, request.binary)) {
        *error = "the glTF could not be written";
        return false;
    }
    *bytes = out.str();
    // The output string is assigned only on success and keeps its old content after an error.
    return true;
}

}  // namespace gltf
