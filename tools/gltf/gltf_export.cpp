/*
 * Turns a camera track, with the model, locators and motion it plays against, into a glTF
 * document: text with a base64 buffer, or a binary GLB. A request is checked first, so a refused
 * one sends nothing to the sink. The list of accessor plans ties the rest together: the JSON's
 * accessors, buffer views and animation samplers and the buffer's bytes are made by walking that
 * one list in the same order, so a plan's place in it is its accessor's index. The buffer is not
 * held whole: its size is worked out from the plans and written into the JSON, then the shot is
 * sampled again and its floats go out in pieces.
 */
#include "tools/gltf/gltf_export.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "rules/clock.h"
#include "rules/eye_height.h"
#include "rules/shotrig_api.h"
#include "rules/track_limits.h"
#include "tools/formats/track_file.h"
#include "tools/gltf/glb_container.h"
#include "tools/gltf/gltf_import.h"
#include "tools/gltf/gltf_shot.h"
#include "tools/text/float_text.h"

namespace gltf {

namespace {

using Json = nlohmann::ordered_json;

// The nodes, in the order they are written; the locators follow the eye path.
enum NodeIndex : int { kModelNode = 0, kCameraNode = 1, kEyePathNode = 2, kFirstLocatorNode = 3 };
// The camera's arrays come first in the buffer, in this order; the motion's follow.
enum CameraAccessor : int { kTimeAccessor = 0, kTranslationAccessor, kRotationAccessor, kEyeAccessor };

// The camera's clip planes.
constexpr double kCameraNear = 0.05;
constexpr double kCameraFar = 1000.0;

// glTF's component type for 32-bit floats. AccessorsOf counts bytes with sizeof(float) and
// EachValue fills floats, so the three change together.
constexpr int kFloatComponent = 5126;
// The primitive mode that joins each vertex to the next; the mesh has no indices, so the order of
// the eyes in the buffer is the order of the line.
constexpr int kLineStrip = 3;
// Bytes handed to the sink at a time.
constexpr size_t kPieceBytes = size_t{1} << 16;
constexpr char kBase64Prefix[] = "data:application/octet-stream;base64,";

// False for infinities and for NaN too, since a comparison with NaN fails. A double beyond FLT_MAX
// must be caught here, before PutVector casts it: a cast whose value is out of a float's range is
// undefined.
bool FitsFloat(double value) { return std::abs(value) <= static_cast<double>(FLT_MAX); }

std::string Number(double value) { return tools::LongNumberText(value); }

// The order has to match that of tools::KeyFields, whose index is passed in; there is no range
// check, so `field` must be below 6.
const char* FieldName(size_t field) {
    static const char* const kNames[] = {"x", "y", "z", "angle x", "angle y", "angle z"};
    return kNames[field];
}

// The input points into the request and copies none of its keys, bones, locators or motion, so the
// request has to outlive it. A request without motion gives a null pointer.
ShotInput InputOf(const ToGltfRequest& request) {
    ShotInput input;
    input.keys = &request.keys;
    input.world = request.world;
    input.eyeHeight = request.eyeHeight;
    input.bones = &request.bones;
    input.locators = &request.locators;
    input.motion = request.motion ? &*request.motion : nullptr;
    return input;
}

// What one accessor holds: the camera's times, translations, rotations or eyes, one a sample; or
// the motion's times, or a moving node's translations, rotations or scales, one a motion key.
enum class Values {
    kCameraTime,
    kCameraTranslation,
    kCameraRotation,
    kEye,
    kMotionTime,
    kTranslation,
    kRotation,
    kScale
};

// One accessor to write. Its index in the plan list serves as accessor index and buffer view
// index, and its place there sets its place in the buffer.
struct AccessorPlan {
    Values values;
    // The moving node: -1 the model, else the locator's index.
    int locator;
    // Counts values, not floats or bytes: 10 rotations are a count of 10, which makes 40 floats
    // and 160 bytes.
    size_t count;
};

// Decides the byte lengths, the accessor's type and how many floats WriteBuffer appends, so the
// three cannot disagree. A kind added to Values without a case here is taken as three floats.
size_t ComponentsOf(Values values) {
    switch (values) {
        case Values::kCameraTime:
        case Values::kMotionTime:
            return 1;
        case Values::kCameraRotation:
        case Values::kRotation:
            return 4;
        default:
            return 3;
    }
}

const char* TypeOf(Values values) {
    const size_t components = ComponentsOf(values);
    return components == 1 ? "SCALAR" : components == 3 ? "VEC3" : "VEC4";
}

// The camera's first key, its count, its last time and the eye path's bounds.
struct CameraSummary {
    size_t count = 0;
    float lastTime = 0;
    CameraSample first{};
    // The bounds start inside out, low at the top of the float range and high at the bottom, so
    // the first sample sets both on each axis.
    glm::dvec3 low{FLT_MAX}, high{-FLT_MAX};
};

// Takes one whole pass over the samples before anything is written, because the JSON, which goes
// out ahead of the buffer, needs the count, the last time and the bounds.
CameraSummary SummaryOf(const Shot& shot) {
    CameraSummary summary;
    shot.EachCameraSample([&](const CameraSample& sample) {
        if (summary.count++ == 0) {
            summary.first = sample;
        }
        summary.lastTime = sample.time;
        for (int axis = 0; axis < 3; ++axis) {
            // The bounds are taken from the eye as rounded to a float, the value the buffer will
            // hold. A coordinate of 0.1 is stored as about 0.1000000015, so a minimum taken from
            // the double would lie below the stored data and not match it.
            const double eye = static_cast<float>(sample.eye[axis]);
            summary.low[axis] = std::min(summary.low[axis], eye);
            summary.high[axis] = std::max(summary.high[axis], eye);
        }
        return true;
    });
    return summary;
}

// The first four plans must stay in the order of CameraAccessor, whose values are used as accessor
// indices. With a moving world, moving bones and two locators the list has 4 camera plans, 1 for
// the motion's times and 3 for each of 3 nodes: 14 in all.
std::vector<AccessorPlan> PlanAccessors(const Shot& shot, size_t samples) {
    std::vector<AccessorPlan> plans = {{Values::kCameraTime, -1, samples},
                                       {Values::kCameraTranslation, -1, samples},
                                       {Values::kCameraRotation, -1, samples},
                                       {Values::kEye, -1, samples}};
    const size_t motionKeys = shot.MotionTimes().size();
    // Bones that move no locator move nothing the file holds.
    if (!shot.WorldMoves() && (!shot.BonesMove() || shot.Locators().empty())) {
        return plans;
    }
    // Goes in ahead of the nodes' plans: AnimationOf learns the index of the motion's times as it
    // passes this one, and the samplers after it use that index as their input.
    plans.push_back({Values::kMotionTime, -1, motionKeys});
    const auto addNode = [&](int locator) {
        for (Values values : {Values::kTranslation, Values::kRotation, Values::kScale}) {
            plans.push_back({values, locator, motionKeys});
        }
    };
    if (shot.WorldMoves()) {
        addNode(-1);
    }
    if (shot.BonesMove()) {
        for (size_t locator = 0; locator < shot.Locators().size(); ++locator) {
            addNode(static_cast<int>(locator));
        }
    }
    return plans;
}

void PutVector(const glm::dvec3& value, float* floats) {
    for (int axis = 0; axis < 3; ++axis) {
        floats[axis] = static_cast<float>(value[axis]);
    }
}

// glTF stores a quaternion as x, y, z, w. The members are copied by name because glm's constructor
// takes w first and its layout in memory depends on how it is configured.
void PutQuaternion(const glm::dquat& rotation, float* floats) {
    floats[0] = static_cast<float>(rotation.x);
    floats[1] = static_cast<float>(rotation.y);
    floats[2] = static_cast<float>(rotation.z);
    floats[3] = static_cast<float>(rotation.w);
}

// A moving node's transform at one key of the motion.
NodeTrs TrsAt(const Shot& shot, int locator, size_t key) {
    // A plan's locator of -1 stands for the model, whose keys are already split into translation,
    // rotation and scale; a locator's matrix is decomposed anew on each call, so once for each of
    // its three accessors.
    if (locator < 0) {
        return shot.WorldKeys()[key];
    }
    NodeTrs trs;
    DecomposeTrs(shot.Locators()[static_cast<size_t>(locator)].local[key], &trs);
    return trs;
}

// The floats of one accessor, in order, handed on a value at a time.
template <typename Take>
bool EachValue(const Shot& shot, const AccessorPlan& plan, Take take) {
    // One scratch array is reused for the whole accessor, so `take` has to copy the floats before
    // it returns.
    float floats[4];
    const size_t components = ComponentsOf(plan.values);
    switch (plan.values) {
        case Values::kCameraTime:
        case Values::kCameraTranslation:
        case Values::kCameraRotation:
        case Values::kEye:
            // The camera's samples are walked again for each of its four accessors instead of
            // being kept. These passes must yield as many samples as SummaryOf counted, or the
            // bytes would not fill the lengths already written in the JSON.
            return shot.EachCameraSample([&](const CameraSample& sample) {
                if (plan.values == Values::kCameraTime) {
                    floats[0] = sample.time;
                } else if (plan.values == Values::kCameraTranslation) {
                    PutVector(sample.translation, floats);
                } else if (plan.values == Values::kCameraRotation) {
                    PutQuaternion(sample.rotation, floats);
                } else {
                    PutVector(sample.eye, floats);
                }
                return take(floats, components);
            });
        default:
            for (size_t key = 0; key < plan.count; ++key) {
                if (plan.values == Values::kMotionTime) {
                    floats[0] = shot.MotionTimes()[key];
                } else {
                    const NodeTrs trs = TrsAt(shot, plan.locator, key);
                    if (plan.values == Values::kTranslation) {
                        PutVector(trs.translation, floats);
                    } else if (plan.values == Values::kRotation) {
                        PutQuaternion(trs.rotation, floats);
                    } else {
                        PutVector(trs.scale, floats);
                    }
                }
                // A false from `take` means the sink failed; it ends the walk and is passed up to
                // WriteBuffer.
                if (!take(floats, components)) {
                    return false;
                }
            }
            return true;
    }
}

// Bytes to the sink as base64, three at a time; what is left over waits for the next bytes.
class Base64Writer {
public:
    explicit Base64Writer(const ByteSink& sink) : sink_(sink) {}

    // Bytes left over from one call are kept for the next, as padding may stand only at the end of
    // base64 text. A piece of 65536 bytes is 21845 threes and one byte more, so this does happen
    // between pieces.
    bool Add(std::string_view bytes, std::string* error) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (char byte : bytes) {
            waiting_[waitingCount_++] = static_cast<unsigned char>(byte);
            if (waitingCount_ == 3) {
                const uint32_t bits =
                    (uint32_t{waiting_[0]} << 16) | (uint32_t{waiting_[1]} << 8) | waiting_[2];
                // Cuts the 24 bits into four digits, highest first. The bytes of "Man", 0x4D616E,
                // give 19, 22, 5 and 46, which is "TWFu".
                for (int shift = 18; shift >= 0; shift -= 6) {
                    text_ += kDigits[(bits >> shift) & 0x3Fu];
                }
                waitingCount_ = 0;
            }
        }
        return text_.size() < kPieceBytes || Flush(error);
    }

    // To be called once, after the last Add. One byte left over gives two digits and two signs of
    // padding ("M" becomes "TQ=="), two bytes give three digits and one sign ("Ma" becomes
    // "TWE="); with none left over only the waiting text is flushed.
    bool Finish(std::string* error) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        if (waitingCount_ != 0) {
            const uint32_t bits =
                (uint32_t{waiting_[0]} << 16) | (waitingCount_ > 1 ? uint32_t{waiting_[1]} << 8 : 0u);
            text_ += kDigits[(bits >> 18) & 0x3Fu];
            text_ += kDigits[(bits >> 12) & 0x3Fu];
            text_ += waitingCount_ > 1 ? kDigits[(bits >> 6) & 0x3Fu] : '=';
            text_ += '=';
            waitingCount_ = 0;
        }
        return Flush(error);
    }

private:
    // Empty text counts as written, so the sink is not called for nothing. The text is dropped
    // even when the sink fails.
    bool Flush(std::string* error) {
        const bool written = text_.empty() || sink_(text_, error);
        text_.clear();
        return written;
    }

    // Held by reference: the sink must live as long as the writer.
    const ByteSink& sink_;
    unsigned char waiting_[3] = {0, 0, 0};
    int waitingCount_ = 0;
    std::string text_;
};

// A float widens exactly to the double that the JSON keeps, so a node's pose at rest is the same
// number as the first key in the buffer.
Json FloatArray(const float* floats, size_t count) {
    Json array = Json::array();
    for (size_t index = 0; index < count; ++index) {
        array.push_back(floats[index]);
    }
    return array;
}

// glTF lists a matrix column by column, and glm's first index is the column, so the translation
// lands at places 12 to 14. The values stay doubles, as they do not pass through the buffer.
Json MatrixOf(const glm::dmat4& matrix) {
    Json values = Json::array();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            values.push_back(matrix[column][row]);
        }
    }
    return values;
}

// An animated glTF node must have separate translation, rotation and scale, not a matrix, so this
// is the form for nodes that move. The values go through floats to agree with the animation's.
void PutTrs(const NodeTrs& trs, Json* node) {
    float floats[4];
    PutVector(trs.translation, floats);
    (*node)["translation"] = FloatArray(floats, 3);
    PutQuaternion(trs.rotation, floats);
    (*node)["rotation"] = FloatArray(floats, 4);
    PutVector(trs.scale, floats);
    (*node)["scale"] = FloatArray(floats, 3);
}

// The model, its camera at the first key, the eye path and the locators: a still node by its
// matrix, a moving one by its transform at the first key.
Json NodesOf(const ToGltfRequest& request, const Shot& shot, const CameraSummary& camera) {
    Json children = Json::array({kCameraNode});
    for (size_t locator = 0; locator < shot.Locators().size(); ++locator) {
        children.push_back(kFirstLocatorNode + static_cast<int>(locator));
    }
    // The camera and the locators are children of the model and move with it. The eye path is not:
    // its points already have the model's world matrix applied, and a parent would apply it a
    // second time.
    Json model = {{"name", request.modelName}, {"children", children}};
    if (shot.WorldMoves()) {
        PutTrs(shot.WorldKeys().front(), &model);
    } else {
        model["matrix"] = MatrixOf(shot.StillWorld());
    }
    float floats[4];
    Json cameraNode = {{"name", request.cameraName}, {"camera", 0}};
    PutVector(camera.first.translation, floats);
    cameraNode["translation"] = FloatArray(floats, 3);
    PutQuaternion(camera.first.rotation, floats);
    cameraNode["rotation"] = FloatArray(floats, 4);
    Json path = {{"name", kEyePathNodeName}, {"mesh", 0}};
    // The order must be that of NodeIndex, as the children, the scene and the animation's channels
    // refer to nodes by these numbers. Locators are appended after them, so locator 0 is node 3.
    Json nodes = Json::array({model, cameraNode, path});
    for (const PlacedLocator& locator : shot.Locators()) {
        Json node = {{"name", locator.name}};
        if (shot.BonesMove()) {
            NodeTrs trs;
            DecomposeTrs(locator.local.front(), &trs);
            PutTrs(trs, &node);
        } else {
            node["matrix"] = MatrixOf(locator.local.front());
        }
        nodes.push_back(node);
    }
    return nodes;
}

// Meant for the animated kinds only: the times and the eye would come out as "scale", and
// AnimationOf skips them before it gets here.
const char* PathOf(Values values) {
    switch (values) {
        case Values::kCameraTranslation:
        case Values::kTranslation:
            return "translation";
        case Values::kCameraRotation:
        case Values::kRotation:
            return "rotation";
        default:
            return "scale";
    }
}

// The camera's translation and rotation at every sample, blended; the moving nodes' transforms at
// every motion key, held until the next, as the host moves the model.
Json AnimationOf(const ToGltfRequest& request, const std::vector<AccessorPlan>& plans) {
    // With a moving model, moving bones and one locator, accessor 4 holds the motion's times, 5 to
    // 7 the model's values and 8 to 10 the locator's. That gives 8 samplers: the camera's two read
    // their times from accessor 0, the other six from accessor 4.
    Json samplers = Json::array(), channels = Json::array();
    int motionTime = -1;
    for (size_t accessor = 0; accessor < plans.size(); ++accessor) {
        const AccessorPlan& plan = plans[accessor];
        int input = kTimeAccessor, node = kCameraNode;
        const char* interpolation = "LINEAR";
        switch (plan.values) {
            case Values::kCameraTranslation:
            case Values::kCameraRotation:
                break;
            case Values::kTranslation:
            case Values::kRotation:
            case Values::kScale:
                input = motionTime;
                node = plan.locator < 0 ? kModelNode : kFirstLocatorNode + plan.locator;
                interpolation = "STEP";
                break;
            case Values::kMotionTime:
                motionTime = static_cast<int>(accessor);
                // Leaves this plan, not just the switch: times are a sampler's input and have no
                // channel of their own, and the eye path, under the default below, is a mesh and
                // not animated.
                continue;
            default:
                continue;
        }
        samplers.push_back({{"input", input}, {"output", accessor}, {"interpolation", interpolation}});
        // Each channel takes the sampler pushed just before it, hence the last index.
        channels.push_back(
            {{"sampler", samplers.size() - 1}, {"target", {{"node", node}, {"path", PathOf(plan.values)}}}});
    }
    return Json::array({{{"name", request.name}, {"samplers", samplers}, {"channels", channels}}});
}

// The accessors and their views, one after the other in the one buffer of `*bufferBytes`.
void AccessorsOf(const std::vector<AccessorPlan>& plans, const Shot& shot, const CameraSummary& camera,
                 Json* accessors, Json* views, uint64_t* bufferBytes) {
    *accessors = Json::array();
    *views = Json::array();
    uint64_t offset = 0;
    for (size_t accessor = 0; accessor < plans.size(); ++accessor) {
        const AccessorPlan& plan = plans[accessor];
        // For 10 samples the camera's views are 40 bytes at 0, 120 at 40, 160 at 160 and 120 at
        // 320, 440 in all. Lengths are multiples of 4, so each offset is aligned for floats
        // without padding. The product is taken in 64 bits so that it does not wrap where size_t
        // is narrower.
        const uint64_t bytes = uint64_t{plan.count} * ComponentsOf(plan.values) * sizeof(float);
        views->push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
        offset += bytes;
        Json entry = {{"bufferView", accessor},
                      {"componentType", kFloatComponent},
                      {"count", plan.count},
                      {"type", TypeOf(plan.values)}};
        // glTF requires bounds on the accessors used as animation input or as vertex positions;
        // the others go without.
        if (plan.values == Values::kCameraTime) {
            entry["min"] = Json::array({0.0});
            entry["max"] = Json::array({static_cast<double>(camera.lastTime)});
        } else if (plan.values == Values::kMotionTime) {
            entry["min"] = Json::array({0.0});
            entry["max"] = Json::array({static_cast<double>(shot.MotionTimes().back())});
        } else if (plan.values == Values::kEye) {
            entry["min"] = Json::array({camera.low.x, camera.low.y, camera.low.z});
            entry["max"] = Json::array({camera.high.x, camera.high.y, camera.high.z});
        }
        accessors->push_back(entry);
    }
    *bufferBytes = offset;
}

// The document without its buffer's bytes: they follow in the BIN chunk or in the data URI.
Json DocumentOf(const ToGltfRequest& request, const Shot& shot, const CameraSummary& camera,
                const std::vector<AccessorPlan>& plans, uint64_t* bufferBytes) {
    // The ordered JSON type keeps keys as they are inserted, and WriteTrackGltf relies on
    // "buffers" being the last of them.
    Json gltf = Json::object();
    gltf["asset"] = {{"version", "2.0"}, {"generator", "camtrack"}};
    gltf["scene"] = 0;
    // Only root nodes are listed: the camera and the locators are reached through the model's
    // children.
    gltf["scenes"] =
        Json::array({{{"name", request.name}, {"nodes", Json::array({kModelNode, kEyePathNode})}}});

    gltf["nodes"] = NodesOf(request, shot, camera);
    gltf["cameras"] = Json::array(
        {{{"name", request.cameraName},
          {"type", "perspective"},
          {"perspective", {{"yfov", request.yfov}, {"znear", kCameraNear}, {"zfar", kCameraFar}}}}});
    gltf["meshes"] = Json::array({{{"name", kEyePathNodeName},
                                   {"primitives", Json::array({{{"attributes", {{"POSITION", kEyeAccessor}}},
                                                                {"mode", kLineStrip}}})}}});

    gltf["animations"] = AnimationOf(request, plans);
    Json accessors, views;
    // Must run before the "buffers" entry below is made, since it is what sets `*bufferBytes`.
    AccessorsOf(plans, shot, camera, &accessors, &views, bufferBytes);
    gltf["accessors"] = accessors;
    gltf["bufferViews"] = views;
    // Last, so that its URI is the document's last string.
    gltf["buffers"] = Json::array({{{"byteLength", *bufferBytes}}});
    return gltf;
}

// Every accessor's floats, one after the other, in pieces.
bool WriteBuffer(const Shot& shot, const std::vector<AccessorPlan>& plans,
                 const std::function<bool(std::string_view, std::string*)>& out, std::string* error) {
    // Carried over from one accessor to the next, so a piece may hold the end of one and the start
    // of another. The size is tested after a value is appended, so a piece can pass kPieceBytes by
    // up to 12 bytes: 65532 and a 16-byte rotation make 65548.
    std::string piece;
    for (const AccessorPlan& plan : plans) {
        const bool written = EachValue(shot, plan, [&](const float* values, size_t count) {
            // Every leg is little-endian, as glTF's buffers are.
            piece.append(reinterpret_cast<const char*>(values), count * sizeof(float));
            if (piece.size() < kPieceBytes) {
                return true;
            }
            const bool ok = out(piece, error);
            piece.clear();
            return ok;
        });
        if (!written) {
            return false;
        }
    }
    return piece.empty() || out(piece, error);
}

// Why two of the nodes a reader finds by name share one, or nothing.
std::string NameClash(const ToGltfRequest& request) {
    // Returns the first problem found. Each role is compared with the roles after it, which covers
    // each pair once, and with the locators' names.
    const std::pair<const char*, std::string> roles[] = {{"the model", request.modelName},
                                                         {"the camera", request.cameraName},
                                                         {"the eye path", kEyePathNodeName}};
    for (size_t a = 0; a < 3; ++a) {
        if (roles[a].second.empty()) {
            return std::string(roles[a].first) + " needs a name";
        }
        for (size_t b = a + 1; b < 3; ++b) {
            if (roles[a].second == roles[b].second) {
                return std::string(roles[a].first) + " and " + roles[b].first + " are both named \"" +
                       roles[a].second + "\": a reader could not tell them apart";
            }
        }
        for (const records::SceneLocator& locator : request.locators) {
            if (locator.name == roles[a].second) {
                return std::string(roles[a].first) + " and a locator are both named \"" + locator.name +
                       "\": a reader could not tell them apart";
            }
        }
    }
    return "";
}

}  // namespace

// Fills in what the scene knows; the keys are not among it and have to be added before the request
// is written. Names the scene took from a glTF replace the request's defaults unless they are
// empty, so the new file's nodes keep the names of the old one.
ToGltfRequest RequestOfScene(const records::Scene& scene) {
    ToGltfRequest request;
    request.world = scene.world;
    request.eyeHeight = EyeHeightOfAction(scene.actType ? scene.actType->c_str() : nullptr);
    if (scene.fromGltf) {
        if (!scene.fromGltf->follow.empty()) {
            request.modelName = scene.fromGltf->follow;
        }
        if (!scene.fromGltf->camera.empty()) {
            request.cameraName = scene.fromGltf->camera;
        }
    }
    request.yfov = scene.yfov.value_or(records::kDefaultYfov);
    request.bones = scene.bones;
    request.locators = scene.locators;
    request.motion = scene.motion;
    return request;
}

// The simple checks on keys, eye height, view and names come first, so that the shot is built from
// finite numbers. The last check needs the built shot, as it looks at the positions that will be
// stored.
bool CheckTrackForGltf(const ToGltfRequest& request, std::string* error) {
    const std::vector<CameraKey>& keys = request.keys;
    if (keys.size() < 2) {
        *error = "a track of fewer than two keys does not play";
        return false;
    }
    // A float has 24 significant bits, so just under 2^20 s neighbouring times are 1/16 s apart,
    // and beyond it 1/8 s. glTF wants key times that strictly increase, so two keys must not round
    // to one time.
    if (keys.size() > kMostGltfKeys) {
        *error = std::to_string(keys.size()) + " keys, more than the " + std::to_string(kMostGltfKeys) +
                 " (2^20 s) a glTF animation keeps apart: its key times are 32-bit floats";
        return false;
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        const auto fields = tools::KeyFields(keys[index]);
        for (size_t field = 0; field < fields.size(); ++field) {
            if (HoldsNonFinite(&fields[field], 1)) {
                *error = "key " + std::to_string(index) + " has " + FieldName(field) + " " +
                         Number(fields[field]) + ": a glTF holds finite numbers only";
                return false;
            }
        }
    }
    if (!std::isfinite(request.eyeHeight)) {
        *error = "the eye height is not a finite number";
        return false;
    }
    // Written as a negated range so that NaN, which fails both comparisons, is refused as well.
    if (!(request.yfov > 0 && request.yfov < kPiDouble)) {
        *error = "a field of view of " + Number(request.yfov) +
                 " radians: a camera sees more than 0 and less than pi";
        return false;
    }
    *error = NameClash(request);
    if (!error->empty()) {
        return false;
    }
    Shot shot;
    if (!shot.Build(InputOf(request), error)) {
        return false;
    }
    const bool moves = shot.WorldMoves() || shot.BonesMove();
    // Counts the samples only to name the key in the error.
    size_t index = 0;
    return shot.EachCameraSample([&](const CameraSample& sample) {
        if (!FitsFloat(sample.translation.x) || !FitsFloat(sample.translation.y) ||
            !FitsFloat(sample.translation.z) || !FitsFloat(sample.eye.x) || !FitsFloat(sample.eye.y) ||
            !FitsFloat(sample.eye.z)) {
            // Still, the samples are the keys.
            *error =
                (moves ? "the camera at " + Number(sample.time) + " s" : "key " + std::to_string(index)) +
                ": its eye under the model's world matrix (" + Number(sample.eye.x) + ", " +
                Number(sample.eye.y) + ", " + Number(sample.eye.z) + ") does not fit a 32-bit float";
            return false;
        }
        ++index;
        return true;
    });
}

// The sink may already have received part of the document when this returns false because of a
// failed write; a refused request reaches it with nothing.
bool WriteTrackGltf(const ToGltfRequest& request, const ByteSink& sink, std::string* error) {
    if (!CheckTrackForGltf(request, error)) {
        return false;
    }
    Shot shot;
    // The check above built a shot from this same request and returned early if that failed, so
    // the result is not looked at again.
    shot.Build(InputOf(request), error);
    const CameraSummary camera = SummaryOf(shot);
    const std::vector<AccessorPlan> plans = PlanAccessors(shot, camera.count);
    uint64_t bufferBytes = 0;
    // Compact for a GLB, indented by 2 for text, and the search for the buffer's length below
    // depends on that layout. The replace handler puts U+FFFD for bytes in a name that are not
    // UTF-8, where the default would throw.
    const std::string json = DocumentOf(request, shot, camera, plans, &bufferBytes)
                                 .dump(request.binary ? -1 : 2, ' ', false, Json::error_handler_t::replace);
    if (request.binary) {
        std::string padded = json;
        // A GLB's JSON chunk is filled with spaces to a multiple of 4: 1001 bytes get 3, and the
        // outer remainder keeps 1000 from getting 4. The BIN chunk needs no filling, being made of
        // 4-byte floats.
        padded.append((4 - padded.size() % 4) % 4, ' ');
        // The start of a GLB states lengths, so both chunks' sizes must be known before the first
        // byte goes out.
        const std::string start =
            GlbStart(static_cast<uint32_t>(padded.size()), static_cast<uint32_t>(bufferBytes), true);
        return sink(start + padded + GlbChunkHeader(static_cast<uint32_t>(bufferBytes), kGlbBinChunk),
                    error) &&
               WriteBuffer(shot, plans, sink, error);
    }
    // The buffer goes into the one empty URI, the document's last string.
    const std::string empty = "\"byteLength\": " + std::to_string(bufferBytes);
    // A buffer view may have the same length, so the search runs from the end, where the buffer's
    // entry stands. A name cannot imitate the match, because quotes inside a JSON string are
    // escaped.
    const size_t at = json.rfind(empty);
    // Ends inside an open string: the base64 text follows, and `tail` closes the quote and goes on
    // with "byteLength", indented by six spaces like the other keys at that depth.
    const std::string head = json.substr(0, at) + "\"uri\": \"" + kBase64Prefix;
    const std::string tail = "\",\n      " + json.substr(at);
    Base64Writer base64(sink);
    // The order of these calls is the order of the file, and the chain stops at the first failure.
    // Finish has to come between the last of the buffer and the tail, or up to two bytes and the
    // padding would be missing from the URI.
    return sink(head, error) &&
           WriteBuffer(
               shot, plans,
               [&](std::string_view bytes, std::string* failure) { return base64.Add(bytes, failure); },
               error) &&
           base64.Finish(error) && sink(tail + "\n", error);
}

// Gathers the whole document in memory through a sink that does not fail. `bytes` is cleared
// first, so a refused request leaves it empty and not with old content.
bool TrackToGltf(const ToGltfRequest& request, std::string* bytes, std::string* error) {
    bytes->clear();
    return WriteTrackGltf(
        request,
        [&](std::string_view piece, std::string*) {
            bytes->append(piece);
            return true;
        },
        error);
}

}  // namespace gltf
