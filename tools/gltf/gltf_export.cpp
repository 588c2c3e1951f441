#include "tools/gltf/gltf_export.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "rules/clock.h"
#include "rules/shotrig_api.h"
#include "tools/gltf/glb_container.h"
#include "tools/gltf/gltf_import.h"
#include "tools/text/float_text.h"

namespace gltf {

namespace {

using Json = nlohmann::ordered_json;

// The nodes, in the order they are written.
enum NodeIndex : int { kModelNode = 0, kCameraNode = 1, kEyePathNode = 2 };
// One accessor (and one buffer view) for each array of floats, in buffer order.
enum AccessorIndex : int {
    kTimeAccessor = 0,
    kTranslationAccessor,
    kRotationAccessor,
    kEyeAccessor,
    kAccessors
};
constexpr size_t kFloatsPerKey[kAccessors] = {1, 3, 4, 3};
constexpr const char* kAccessorTypes[kAccessors] = {"SCALAR", "VEC3", "VEC4", "VEC3"};
constexpr size_t kBufferBytesPerKey = (1 + 3 + 4 + 3) * sizeof(float);

// The camera the preview opens with: a vertical field of view in radians and its clip planes.
constexpr double kCameraFieldOfView = 0.8;
constexpr double kCameraNear = 0.05;
constexpr double kCameraFar = 1000.0;

constexpr int kFloatComponent = 5126;
constexpr int kLineStrip = 3;
// Bytes handed to the sink at a time.
constexpr size_t kPieceBytes = size_t{1} << 16;
constexpr char kBase64Prefix[] = "data:application/octet-stream;base64,";
const glm::dvec3 kWorldUp(0, 1, 0);

bool FitsFloat(double value) { return std::abs(value) <= static_cast<double>(FLT_MAX); }

// The model's frame and the eye height as a local offset under it: the host lifts the eye along
// the world's y.
struct Placement {
    glm::dmat4 model{1.0};
    glm::dvec3 lift{0.0};
};

Placement PlacementOf(const ToGltfRequest& request) {
    Placement placement;
    placement.model = GltfWorldOf(request.world);
    placement.lift = glm::inverse(glm::dmat3(placement.model)) * (request.eyeHeight * kWorldUp);
    return placement;
}

std::string Number(double value) { return tools::LongNumberText(value); }

const char* FieldName(size_t field) {
    static const char* const kNames[] = {"x", "y", "z", "angle x", "angle y", "angle z"};
    return kNames[field];
}

// The floats of every key for one accessor, in order, handed on in pieces.
class KeyFloats {
public:
    KeyFloats(const ToGltfRequest& request, const Placement& placement)
        : request_(request), placement_(placement) {}

    template <typename Take>
    bool Each(int accessor, Take take) const {
        glm::dquat previous(1, 0, 0, 0);
        float floats[4];
        for (size_t index = 0; index < request_.keys.size(); ++index) {
            const CameraPose pose = PoseOfKey(request_.keys[index]);
            const glm::dvec3 local = pose.position + placement_.lift;
            switch (accessor) {
                case kTimeAccessor:
                    floats[0] = static_cast<float>(KeySeconds(static_cast<double>(index)));
                    break;
                case kTranslationAccessor:
                    for (int axis = 0; axis < 3; ++axis) {
                        floats[axis] = static_cast<float>(local[axis]);
                    }
                    break;
                case kRotationAccessor: {
                    // The same rotation on the near side of the previous one, for players that
                    // blend linearly.
                    const glm::dquat rotation =
                        glm::dot(previous, pose.rotation) < 0 ? -pose.rotation : pose.rotation;
                    previous = rotation;
                    floats[0] = static_cast<float>(rotation.x);
                    floats[1] = static_cast<float>(rotation.y);
                    floats[2] = static_cast<float>(rotation.z);
                    floats[3] = static_cast<float>(rotation.w);
                    break;
                }
                default: {
                    const glm::dvec3 eye = glm::dvec3(placement_.model * glm::dvec4(local, 1.0));
                    for (int axis = 0; axis < 3; ++axis) {
                        floats[axis] = static_cast<float>(eye[axis]);
                    }
                    break;
                }
            }
            if (!take(floats, kFloatsPerKey[accessor])) {
                return false;
            }
        }
        return true;
    }

private:
    const ToGltfRequest& request_;
    const Placement& placement_;
};

// Bytes to the sink as base64, three at a time; what is left over waits for the next bytes.
class Base64Writer {
public:
    explicit Base64Writer(const ByteSink& sink) : sink_(sink) {}

    bool Add(std::string_view bytes, std::string* error) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (char byte : bytes) {
            waiting_[waitingCount_++] = static_cast<unsigned char>(byte);
            if (waitingCount_ == 3) {
                const uint32_t bits =
                    (uint32_t{waiting_[0]} << 16) | (uint32_t{waiting_[1]} << 8) | waiting_[2];
                for (int shift = 18; shift >= 0; shift -= 6) {
                    text_ += kDigits[(bits >> shift) & 0x3Fu];
                }
                waitingCount_ = 0;
            }
        }
        return text_.size() < kPieceBytes || Flush(error);
    }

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
    bool Flush(std::string* error) {
        const bool written = text_.empty() || sink_(text_, error);
        text_.clear();
        return written;
    }

    const ByteSink& sink_;
    unsigned char waiting_[3] = {0, 0, 0};
    int waitingCount_ = 0;
    std::string text_;
};

// The model, its camera at the first key, and the eye path.
Json NodesOf(const ToGltfRequest& request, const Placement& placement) {
    Json model = {{"name", kModelNodeName}, {"children", Json::array({kCameraNode})}};
    Json matrix = Json::array();
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            matrix.push_back(placement.model[column][row]);
        }
    }
    model["matrix"] = matrix;
    const CameraPose first = PoseOfKey(request.keys.front());
    const glm::dvec3 start = first.position + placement.lift;
    Json camera = {
        {"name", kCameraNodeName},
        {"camera", 0},
        {"translation", Json::array({static_cast<float>(start.x), static_cast<float>(start.y),
                                     static_cast<float>(start.z)})},
        {"rotation",
         Json::array({static_cast<float>(first.rotation.x), static_cast<float>(first.rotation.y),
                      static_cast<float>(first.rotation.z), static_cast<float>(first.rotation.w)})}};
    Json path = {{"name", kEyePathNodeName}, {"mesh", 0}};
    return Json::array({model, camera, path});
}

// The camera's translation and rotation at every key.
Json AnimationOf(const ToGltfRequest& request) {
    Json samplers = Json::array(), channels = Json::array();
    for (int accessor : {kTranslationAccessor, kRotationAccessor}) {
        samplers.push_back({{"input", kTimeAccessor}, {"output", accessor}, {"interpolation", "LINEAR"}});
        channels.push_back({{"sampler", samplers.size() - 1},
                            {"target",
                             {{"node", kCameraNode},
                              {"path", accessor == kTranslationAccessor ? "translation" : "rotation"}}}});
    }
    return Json::array({{{"name", request.name}, {"samplers", samplers}, {"channels", channels}}});
}

// The accessors and their views, one after the other in the one buffer of `*bufferBytes`.
void AccessorsOf(size_t keys, const glm::dvec3& eyeLow, const glm::dvec3& eyeHigh, Json* accessors,
                 Json* views, size_t* bufferBytes) {
    *accessors = Json::array();
    *views = Json::array();
    size_t offset = 0;
    for (int accessor = 0; accessor < kAccessors; ++accessor) {
        const size_t bytes = keys * kFloatsPerKey[accessor] * sizeof(float);
        views->push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", bytes}});
        offset += bytes;
        Json entry = {{"bufferView", accessor},
                      {"componentType", kFloatComponent},
                      {"count", keys},
                      {"type", kAccessorTypes[accessor]}};
        if (accessor == kTimeAccessor) {
            entry["min"] = Json::array({0.0});
            entry["max"] = Json::array(
                {static_cast<double>(static_cast<float>(KeySeconds(static_cast<double>(keys - 1))))});
        } else if (accessor == kEyeAccessor) {
            entry["min"] = Json::array({eyeLow.x, eyeLow.y, eyeLow.z});
            entry["max"] = Json::array({eyeHigh.x, eyeHigh.y, eyeHigh.z});
        }
        accessors->push_back(entry);
    }
    *bufferBytes = offset;
}

// The document without its buffer's bytes: they follow in the BIN chunk or in the data URI.
Json DocumentOf(const ToGltfRequest& request, const Placement& placement, const glm::dvec3& eyeLow,
                const glm::dvec3& eyeHigh) {
    Json gltf = Json::object();
    gltf["asset"] = {{"version", "2.0"}, {"generator", "camtrack"}};
    gltf["scene"] = 0;
    gltf["scenes"] =
        Json::array({{{"name", request.name}, {"nodes", Json::array({kModelNode, kEyePathNode})}}});

    gltf["nodes"] = NodesOf(request, placement);
    gltf["cameras"] = Json::array(
        {{{"name", kCameraNodeName},
          {"type", "perspective"},
          {"perspective", {{"yfov", kCameraFieldOfView}, {"znear", kCameraNear}, {"zfar", kCameraFar}}}}});
    gltf["meshes"] = Json::array({{{"name", kEyePathNodeName},
                                   {"primitives", Json::array({{{"attributes", {{"POSITION", kEyeAccessor}}},
                                                                {"mode", kLineStrip}}})}}});

    gltf["animations"] = AnimationOf(request);
    Json accessors, views;
    size_t bufferBytes = 0;
    AccessorsOf(request.keys.size(), eyeLow, eyeHigh, &accessors, &views, &bufferBytes);
    gltf["accessors"] = accessors;
    gltf["bufferViews"] = views;
    // Last, so that its URI is the document's last string.
    gltf["buffers"] = Json::array({{{"byteLength", bufferBytes}}});
    return gltf;
}

// The four arrays, one after the other, in pieces.
bool WriteBuffer(const KeyFloats& floats, const std::function<bool(std::string_view, std::string*)>& out,
                 std::string* error) {
    std::string piece;
    for (int accessor = 0; accessor < kAccessors; ++accessor) {
        const bool written = floats.Each(accessor, [&](const float* values, size_t count) {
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

}  // namespace

bool CheckTrackForGltf(const ToGltfRequest& request, std::string* error) {
    const std::vector<CameraKey>& keys = request.keys;
    if (keys.size() < 2) {
        *error = "a track of fewer than two keys does not play";
        return false;
    }
    if (keys.size() > kMostGltfKeys) {
        *error = std::to_string(keys.size()) + " keys, more than the " + std::to_string(kMostGltfKeys) +
                 " (2^20 s) a glTF animation keeps apart: its key times are 32-bit floats";
        return false;
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        const float fields[6] = {keys[index].x,  keys[index].y,  keys[index].z,
                                 keys[index].ax, keys[index].ay, keys[index].az};
        for (size_t field = 0; field < 6; ++field) {
            if (!std::isfinite(fields[field])) {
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
    const Placement placement = PlacementOf(request);
    if (!Invertible(placement.model)) {
        *error = "the model's world matrix cannot be inverted";
        return false;
    }
    if (!FitsFloat(placement.lift.x) || !FitsFloat(placement.lift.y) || !FitsFloat(placement.lift.z)) {
        *error = "the eye height under the model's world matrix does not fit a 32-bit float";
        return false;
    }
    for (size_t index = 0; index < keys.size(); ++index) {
        const glm::dvec3 local = glm::dvec3(keys[index].x, keys[index].y, keys[index].z) + placement.lift;
        const glm::dvec3 eye = glm::dvec3(placement.model * glm::dvec4(local, 1.0));
        for (int axis = 0; axis < 3; ++axis) {
            if (!FitsFloat(local[axis]) || !FitsFloat(eye[axis])) {
                *error = "key " + std::to_string(index) + ": its eye under the model's world matrix (" +
                         Number(eye.x) + ", " + Number(eye.y) + ", " + Number(eye.z) +
                         ") does not fit a 32-bit float";
                return false;
            }
        }
    }
    return true;
}

bool WriteTrackGltf(const ToGltfRequest& request, const ByteSink& sink, std::string* error) {
    if (!CheckTrackForGltf(request, error)) {
        return false;
    }
    const Placement placement = PlacementOf(request);
    const KeyFloats floats(request, placement);
    glm::dvec3 low(FLT_MAX), high(-FLT_MAX);
    floats.Each(kEyeAccessor, [&](const float* eye, size_t) {
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], static_cast<double>(eye[axis]));
            high[axis] = std::max(high[axis], static_cast<double>(eye[axis]));
        }
        return true;
    });
    const std::string json = DocumentOf(request, placement, low, high)
                                 .dump(request.binary ? -1 : 2, ' ', false, Json::error_handler_t::replace);
    const uint64_t bufferBytes = uint64_t{request.keys.size()} * kBufferBytesPerKey;
    if (request.binary) {
        std::string padded = json;
        padded.append((4 - padded.size() % 4) % 4, ' ');
        const std::string start =
            GlbStart(static_cast<uint32_t>(padded.size()), static_cast<uint32_t>(bufferBytes), true);
        return sink(start + padded + GlbChunkHeader(static_cast<uint32_t>(bufferBytes), kGlbBinChunk),
                    error) &&
               WriteBuffer(floats, sink, error);
    }
    // The buffer goes into the one empty URI, the document's last string.
    const std::string empty = "\"byteLength\": " + std::to_string(bufferBytes);
    const size_t at = json.rfind(empty);
    const std::string head = json.substr(0, at) + "\"uri\": \"" + kBase64Prefix;
    const std::string tail = "\",\n      " + json.substr(at);
    Base64Writer base64(sink);
    return sink(head, error) &&
           WriteBuffer(
               floats,
               [&](std::string_view bytes, std::string* failure) { return base64.Add(bytes, failure); },
               error) &&
           base64.Finish(error) && sink(tail + "\n", error);
}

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
