// Hostile glTF and GLB files, each made by spoiling one part of a sound file, with the exit
// status and the message from-gltf gives. Whatever the file, nothing is read outside a buffer,
// nothing crashes, no earlier output changes, no input changes, and what reaches the terminal is
// escaped and short.
#include <gtest/gtest.h>
#include <tiny_gltf.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/camtrack_gltf.h"
#include "apps/exit_codes.h"
#include "tests/gltf_builder.h"
#include "tests/gltf_helpers.h"
#include "tests/temp_folder.h"
#include "tools/gltf/gltf_document.h"
#include "tools/gltf/gltf_track.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

namespace {

using namespace gltf_test;
using nlohmann::json;
using Form = RawGltf::Form;

constexpr int kFloat = TINYGLTF_COMPONENT_TYPE_FLOAT;
// What any message may hold at most: names, lists and URIs are cut.
constexpr size_t kLongestMessage = 4096;

// A second sampler and channel, on node 0 unless said otherwise, from new accessors.
void AddChannel(RawGltf& shot, const std::string& path, int output, int node = 0, int input = 0,
                const char* interpolation = "LINEAR") {
    // The sampler goes in first, so its index is the array's size less one when the channel is
    // built. On the sound shot, which has one sampler and one channel, the new ones are sampler 1
    // and channel 1, the number a message like "channel 1: its key 0" carries. The default input,
    // accessor 0, holds the shot's two key times, so the output needs two elements as well.
    json& animation = shot.json["animations"][0];
    animation["samplers"].push_back({{"input", input}, {"output", output}, {"interpolation", interpolation}});
    animation["channels"].push_back(
        {{"sampler", animation["samplers"].size() - 1}, {"target", {{"node", node}, {"path", path}}}});
}

// The animation's one channel moved to another node.
void Retarget(RawGltf& shot, size_t node) {
    // A case that puts the camera at another index has to call this, or the sound file's
    // translation stays on node 0 and moves whatever node now stands there.
    shot.json["animations"][0]["channels"][0]["target"]["node"] = node;
}

// A rotation channel whose values are two quaternions of this component type.
void RotationOf(RawGltf& shot, int componentType, size_t bytesEach, bool normalized) {
    // Two quaternions of four components make 8 values, one quaternion for each of the shot's two
    // times. All bytes are zero, which does not matter where the component type is refused first.
    // With an allowed type the keys are read and then refused as rotations of length zero, which
    // is what the FLOAT case relies on.
    const int output =
        shot.AddAccessor(std::string(8 * bytesEach, '\0'), componentType, "VEC4", 2, normalized);
    AddChannel(shot, "rotation", output);
}

// The camera at the foot of a chain of `chain` nodes, each turned by one rotation channel that
// all share a sampler of `keys` keys, 1/15 s apart.
void RotatedChain(RawGltf& s, size_t chain, size_t keys) {
    std::vector<float> times(keys), values(4 * keys);
    for (size_t key = 0; key < keys; ++key) {
        times[key] = static_cast<float>(key) / 15;
        // Only w is set, so each quaternion is (0, 0, 0, 1), no turn at all. The nodes count as
        // animated and cost work, but the camera's path stays that of the sound file, which lets
        // the 16-key case compare the two tracks.
        values[4 * key + 3] = 1;
    }
    json& animation = s.json["animations"][0];
    // This becomes sampler 1, after the sound file's sampler 0, and the channels below name it by
    // that number. It gives no interpolation, for which glTF's default is LINEAR.
    animation["samplers"].push_back({{"input", s.AddAccessor(BytesOf(times), kFloat, "SCALAR", keys)},
                                     {"output", s.AddAccessor(BytesOf(values), kFloat, "VEC4", keys)}});
    json nodes = json::array();
    // Node n has the one child n + 1, so the last turned node points at index `chain`. That node
    // exists only once the camera is pushed after the loop; the order of the two must stay.
    for (size_t node = 0; node < chain; ++node) {
        nodes.push_back({{"name", "n" + std::to_string(node)}, {"children", json::array({node + 1})}});
        animation["channels"].push_back({{"sampler", 1}, {"target", {{"node", node}, {"path", "rotation"}}}});
    }
    nodes.push_back({{"name", "Cam"}, {"camera", 0}});
    s.json["nodes"] = nodes;
    // Channel 0 is the sound file's translation, and it has to follow the camera to its new index.
    // This also makes the camera an animated node: 20,000 turned nodes and the camera give the
    // 20001 that the refusal message counts.
    animation["channels"][0]["target"]["node"] = chain;
}

// The times, replaced.
void TimesOf(RawGltf& shot, const std::vector<float>& times) {
    // Only the input is replaced, and glTF wants as many outputs as times (three per key for
    // CUBICSPLINE). Callers therefore pass two times to go with the sound file's two translations,
    // or replace the output as well.
    const int input = shot.AddAccessor(BytesOf(times), kFloat, "SCALAR", times.size());
    shot.json["animations"][0]["samplers"][0]["input"] = input;
}

struct HostileCase {
    const char* label;
    // Null leaves the sound file as it is, for cases that spoil the written bytes, the options or
    // the folder instead.
    std::function<void(RawGltf&)> spoil;
    // This also chooses the checks that follow. With kExitOk the output is read back and its keys
    // must be finite; with another status the output must still be the earlier text.
    int exit;
    // Part of the message; "" for a file that is read.
    std::string message;
    // The flags, when not only --camera Cam.
    std::function<void(tools::FromGltfOptions&, TempFolder&)> flags = nullptr;
    // The forms the file is written in.
    std::vector<Form> forms = {Form::kDataUri, Form::kGlb};
    // Changes to the file's bytes once written, for what the builder cannot spoil.
    std::function<void(std::string&)> rewrite = nullptr;
    // A file that is read must give the track of the sound file changed by `reference` (none:
    // the sound file itself).
    bool sameTrack = false;
    // Looked at only when `sameTrack` is true. It gives a plain way to write what the spoiled file
    // means, as a rotation of length 1 does for one of length 1e200.
    std::function<void(RawGltf&)> reference = nullptr;
    // The file's name without its extension (its .bin takes the same).
    const char* stem = "shot";
};

// An index past 32 bits: a reader of ints would take its low bits, 4294967296 + low.
constexpr uint64_t kWrapped = uint64_t{1} << 32;

// The first `from` in the JSON text replaced by `to`, for numbers a JSON value writes otherwise.
std::function<void(RawGltf&)> EditText(std::string from, std::string to) {
    // The strings are captured by value in both lambdas, because the edit runs long after this
    // function's parameters are gone.
    return [from, to](RawGltf& s) {
        s.edit = [from, to](std::string text) {
            const size_t at = text.find(from);
            // If the text is not found, the case would go on with a file nobody changed. The check
            // makes that a failure, and the line after it returns the text as it was, since
            // replace() at npos would throw.
            EXPECT_NE(at, std::string::npos) << from;
            return at == std::string::npos ? text : text.replace(at, from.size(), to);
        };
    };
}

std::vector<HostileCase> Cases() {
    // The numbers in the expected messages follow from the sound shot: one node, "Cam", with
    // camera 0; one animation, "move", with one sampler and one channel; accessor 0 for the two
    // times and accessor 1 for the two translations. A node, buffer or animation that a case
    // appends is therefore number 1. Changing the shot changes these messages.
    std::vector<HostileCase> cases = {
        // Reads outside the buffer: every sum is checked before it is made.
        {"a buffer view at 2^64 - 2^30",
         [](RawGltf& s) { s.json["bufferViews"][1]["byteOffset"] = 18446744072635809792ull; }, kExitBadInput,
         "18446744072635809792"},
        {"an accessor at 2^64 - 4",
         [](RawGltf& s) { s.json["accessors"][1]["byteOffset"] = 18446744073709551612ull; }, kExitBadInput,
         "18446744073709551612"},
        {"a negative accessor offset", [](RawGltf& s) { s.json["accessors"][1]["byteOffset"] = -8; },
         kExitBadInput, "accessor 1's byteOffset -8 is not a whole number from 0 to"},
        {"a view offset of 2^32 + 8, which a 32-bit reader would cut to 8",
         [](RawGltf& s) { s.json["bufferViews"][1]["byteOffset"] = (uint64_t{1} << 32) + 8; }, kExitBadInput,
         "4294967304"},
        {"a buffer view longer than its buffer",
         [](RawGltf& s) { s.json["bufferViews"][1]["byteLength"] = 1000; }, kExitBadInput,
         "reaches past the end of its buffer of"},
        {"an accessor of 2^62 elements",
         [](RawGltf& s) { s.json["accessors"][1]["count"] = uint64_t{1} << 62; }, kExitBadInput,
         "4611686018427387904"},
        {"an accessor of one element more than its view holds",
         [](RawGltf& s) {
             // Both counts go up together so that times and values still agree in number, and the
             // reach past the view is what is left to refuse. Three translations need 36 bytes
             // where two fill 24, and three times need 12 where two fill 8.
             s.json["accessors"][1]["count"] = 3;
             s.json["accessors"][0]["count"] = 3;
         },
         kExitBadInput, "reaches past the end of its buffer view"},
        {"a stride below the element's size", [](RawGltf& s) { s.json["bufferViews"][1]["byteStride"] = 4; },
         kExitBadInput, "stride of 4 bytes"},
        {"an accessor at a byte not a multiple of 4",
         [](RawGltf& s) { s.json["accessors"][1]["byteOffset"] = 2; }, kExitBadInput,
         "not a multiple of its component's size"},
        {"a buffer shorter than its byteLength",
         [](RawGltf& s) { s.json["buffers"][0]["byteLength"] = 4096; }, kExitBadInput,
         "not a glTF file that can be read"},
        // The GLB container, checked against the file's size.
        {"a BIN chunk and its byteLength 8 bytes over the file",
         [](RawGltf& s) {
             // The chunk's length and the buffer's byteLength are overstated by the same 8 bytes,
             // so they agree with each other. Only a comparison with the file's real size can tell
             // that the bytes are not there.
             s.binChunkOver = 8;
             s.json["buffers"][0]["byteLength"] = s.bin.size() + 8;
         },
         kExitBadInput,
         "claims",
         nullptr,
         {Form::kGlb}},
        {"a GLB header longer than the file",
         [](RawGltf& s) { s.glbLengthOver = 4; },
         kExitBadInput,
         "the GLB header says the file holds",
         nullptr,
         {Form::kGlb}},
        {"a GLB header shorter than the file",
         [](RawGltf& s) { s.glbLengthOver = -4; },
         kExitBadInput,
         "the GLB header says the file holds",
         nullptr,
         {Form::kGlb}},
        {"GLB version 1",
         [](RawGltf& s) { s.glbVersion = 1; },
         kExitBadInput,
         "GLB version 1; only version 2 is read",
         nullptr,
         {Form::kGlb}},
        {"GLB version 3",
         [](RawGltf& s) { s.glbVersion = 3; },
         kExitBadInput,
         "GLB version 3",
         nullptr,
         {Form::kGlb}},
        {"a BIN chunk not padded to 4 bytes",
         [](RawGltf& s) { s.binChunkOver = -2; },
         kExitBadInput,
         "not padded to a multiple of 4",
         nullptr,
         {Form::kGlb}},
        {"a chunk header cut short at the end",
         nullptr,
         kExitBadInput,
         "is cut short",
         nullptr,
         {Form::kGlb},
         [](std::string& bytes) {
             // A GLB chunk header is 8 bytes, a length and a type, so four more bytes are half of
             // one. The file's total length, kept at byte 8 of the GLB header, is brought up to
             // date; otherwise the file would be refused for that length before its chunks are
             // walked.
             bytes.append(4, '\0');
             const uint32_t length = static_cast<uint32_t>(bytes.size());
             std::memcpy(&bytes[8], &length, 4);
         }},
        {"a second chunk that is JSON",
         nullptr,
         kExitBadInput,
         "a second JSON chunk",
         nullptr,
         {Form::kGlb},
         [](std::string& bytes) { std::memcpy(&bytes[bytes.size() - 32 - 4], "JSON", 4); }},
        // Depth: bounded before parsing, walked without recursion.
        {"20,000 nested arrays in extras",
         [](RawGltf& s) {
             // The arrays are put in as text, just behind the 9 characters that open the asset
             // object. The comma after them is needed because the asset's own members follow. The
             // file stays valid JSON, so the depth is the only thing to refuse.
             s.edit = [](std::string text) {
                 const std::string deep = std::string(20000, '[') + std::string(20000, ']');
                 return text.insert(text.find("\"asset\":{") + 9, "\"extras\":" + deep + ",");
             };
         },
         kExitBadInput, "deeper than 64 levels"},
        {"a 200,000-node parent chain, the camera at its foot",
         [](RawGltf& s) {
             // The only node the option can match is "Top", node 0, while the camera itself sits
             // at index 200,000. Finding it means going down the whole chain, and placing it means
             // going up again, which one call per node would turn into 200,000 stack frames.
             constexpr size_t kChain = 200000;
             json nodes = json::array();
             for (size_t node = 0; node < kChain; ++node) {
                 nodes.push_back({{"name", node == 0 ? "Top" : "n" + std::to_string(node)},
                                  {"children", json::array({node + 1})}});
             }
             nodes.push_back({{"name", "Cam"}, {"camera", 0}});
             s.json["nodes"] = nodes;
             Retarget(s, kChain);
         },
         kExitOk, "", [](tools::FromGltfOptions& o, TempFolder&) { o.camera = "Top"; }},
        {"a node that is its own ancestor",
         [](RawGltf& s) {
             // Node 0 has child 1 and node 1 has child 0. Neither is a root, and a walk up from
             // the camera that did not look for a loop would never end.
             s.json["nodes"][0]["children"] = json::array({1});
             s.json["nodes"].push_back({{"name", "Loop"}, {"children", json::array({0})}});
         },
         kExitBadInput, "is its own ancestor"},
        // Component types: what glTF allows is read, the rest refused by name.
        {"a rotation of normalized UNSIGNED_INT",
         [](RawGltf& s) { RotationOf(s, TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT, 4, true); }, kExitBadInput,
         "normalized UNSIGNED_INT (5125), which glTF does not allow for a rotation"},
        {"a rotation of normalized INT",
         [](RawGltf& s) { RotationOf(s, TINYGLTF_COMPONENT_TYPE_INT, 4, true); }, kExitBadInput,
         "INT, which glTF does not have"},
        {"a rotation of DOUBLE", [](RawGltf& s) { RotationOf(s, TINYGLTF_COMPONENT_TYPE_DOUBLE, 8, false); },
         kExitBadInput, "DOUBLE, which glTF does not have"},
        {"a rotation of SHORT, not normalized",
         [](RawGltf& s) { RotationOf(s, TINYGLTF_COMPONENT_TYPE_SHORT, 2, false); }, kExitBadInput,
         "SHORT (5122), which glTF does not allow for a rotation"},
        {"times of normalized UNSIGNED_BYTE",
         [](RawGltf& s) {
             // The length is given because a string made from the literal alone would end at its
             // first byte, a zero. Normalized, the two bytes would be 0 and 1, perfectly usable
             // times, so the component type itself has to be the reason for the refusal.
             const int times = s.AddAccessor(std::string("\x00\xff", 2),
                                             TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE, "SCALAR", 2, true);
             s.json["animations"][0]["samplers"][0]["input"] = times;
         },
         kExitBadInput, "which glTF does not allow for key times (FLOAT)"},
        {"a translation of normalized SHORT",
         [](RawGltf& s) {
             // Two translations of three 2-byte components make the 12 bytes. The accessor is
             // complete and aligned, which leaves its type as the one thing wrong with it.
             const int values =
                 s.AddAccessor(std::string(12, '\0'), TINYGLTF_COMPONENT_TYPE_SHORT, "VEC3", 2, true);
             s.json["animations"][0]["samplers"][0]["output"] = values;
         },
         kExitBadInput, "which glTF does not allow for a translation (FLOAT)"},
        {"a translation given as VEC2", [](RawGltf& s) { s.json["accessors"][1]["type"] = "VEC2"; },
         kExitBadInput, "is VEC2, but a translation is VEC3"},
        // No key that is not finite is ever written.
        {"two parents at 3e38",
         [](RawGltf& s) {
             // Each translation fits a float, whose largest value is about 3.4e38, but the
             // camera's world x is their sum, 6e38. A check of the stored numbers alone would pass
             // this file; the refusal has to come from the worked-out position.
             s.json["nodes"] =
                 json::array({{{"name", "A"}, {"translation", {3e38, 0, 0}}, {"children", json::array({1})}},
                              {{"name", "B"}, {"translation", {3e38, 0, 0}}, {"children", json::array({2})}},
                              {{"name", "Cam"}, {"camera", 0}}});
             Retarget(s, 2);
         },
         kExitBadInput, "does not fit a 32-bit float"},
        {"a follow node at 1e300",
         [](RawGltf& s) {
             // 1e300 is an ordinary finite double, so the file reads well. Seen from this node the
             // camera lies about 1e300 away, and only the step down to a 32-bit float shows that
             // the key cannot be stored.
             s.json["nodes"].push_back({{"name", "Car"}, {"translation", {1e300, 0, 0}}});
         },
         kExitBadInput, "does not fit a 32-bit float",
         [](tools::FromGltfOptions& o, TempFolder&) { o.follow = "Car"; }},
        {"CUBICSPLINE tangents that overshoot past a float",
         [](RawGltf& s) {
             // CUBICSPLINE stores three vectors per key: in-tangent, value, out-tangent. The
             // values are x = 0 and x = 1, both harmless, and tangents are scaled by the 10 s
             // between the keys. Halfway, each of the two tangents adds 0.125 * 10 * 3.4e38 =
             // 4.25e38, so x reaches 8.5e38 although no stored number is past a float.
             const int values = s.AddAccessor(BytesOf(std::vector<float>{0, 0, 0, 0, 0, 0, 3.4e38f, 0, 0,
                                                                         -3.4e38f, 0, 0, 1, 0, 0, 0, 0, 0}),
                                              kFloat, "VEC3", 6);
             TimesOf(s, {0, 10});
             s.json["animations"][0]["samplers"][0]["output"] = values;
             s.json["animations"][0]["samplers"][0]["interpolation"] = "CUBICSPLINE";
         },
         kExitBadInput, "does not fit a 32-bit float"},
        {"an eye height of 1e39", nullptr, kExitBadInput, "does not fit a 32-bit float",
         [](tools::FromGltfOptions& o, TempFolder&) { o.eyeHeight = 1e39; }},
        {"an animation of 1e38 s",
         [](RawGltf& s) {
             // At 15 keys a second this is about 1.5e39 keys, more than a 64-bit integer can hold.
             // The count has to be compared with the limit while it is still a floating-point
             // number.
             TimesOf(s, {0, 1e38f});
         },
         kExitBadInput, "more than the 89478485 keys a track under 2 GiB holds"},
        {"two keys 6e6 s apart",
         [](RawGltf& s) {
             // Just past the limit: 6e6 s at 15 keys a second is 90,000,001 keys. The limit itself
             // comes from keys of 24 bytes, as 89,478,485 of them take 2,147,483,640 bytes, 8
             // short of 2 GiB.
             TimesOf(s, {0, 6e6f});
         },
         kExitBadInput, "more than the 89478485 keys a track under 2 GiB holds"},
        // Invalid glTF is refused, not guessed.
        {"a channel path \"Translation\"",
         [](RawGltf& s) { s.json["animations"][0]["channels"][0]["target"]["path"] = "Translation"; },
         kExitBadInput, "its path \"Translation\" is not one of glTF's"},
        {"a matrix of 15 numbers",
         [](RawGltf& s) {
             // The new node is neither the camera nor above it, and no scene names it. The file is
             // refused all the same, so nodes are checked whether or not the track depends on
             // them.
             s.json["nodes"].push_back({{"name", "Odd"}, {"matrix", std::vector<double>(15, 1.0)}});
         },
         kExitBadInput, "a matrix of other than 16 numbers"},
        {"a node with a matrix and a translation",
         [](RawGltf& s) {
             // The matrix is the identity, so applying both or either would give a usable pose.
             // glTF allows one or the other, and the refusal must come from both being present,
             // not from their values.
             s.json["nodes"].push_back({{"name", "Both"},
                                        {"matrix", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
                                        {"translation", {1, 2, 3}}});
         },
         kExitBadInput, "has both a matrix and a translation"},
        {"an animated node with a matrix",
         [](RawGltf& s) { s.json["nodes"][0]["matrix"] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; },
         kExitBadInput, "which has a matrix"},
        {"a rotation of length zero",
         [](RawGltf& s) {
             s.json["nodes"][0]["rotation"] = {0, 0, 0, 0};
         },
         kExitBadInput, "a rotation of length zero"},
        {"two channels on one target", [](RawGltf& s) { AddChannel(s, "translation", 1); }, kExitBadInput,
         "a second channel on the translation of node 0 (\"Cam\")"},
        {"times that do not increase",
         [](RawGltf& s) {
             // Equal times count as not increasing. An interval of length zero would have to be
             // divided by when a value between its two keys is worked out.
             TimesOf(s, {1, 1});
         },
         kExitBadInput, "its times do not increase"},
        {"a scene index past the scenes", [](RawGltf& s) { s.json["scene"] = 5; }, kExitBadInput,
         "the file's scene 5 is not the index of one of the 1 scenes"},
        {"a scene naming a node that does not exist", [](RawGltf& s) { s.json["scenes"][0]["nodes"] = {3}; },
         kExitBadInput, "scene 0's node 3 is not the index of one of the 1 nodes"},
        {"a camera index with no cameras", [](RawGltf& s) { s.json.erase("cameras"); }, kExitBadInput,
         "node 0's camera 0 is not the index of one of the 0 cameras"},
        {"asset version 1.0", [](RawGltf& s) { s.json["asset"]["version"] = "1.0"; }, kExitBadInput,
         "glTF version \"1.0\"; only glTF 2.x is read"},
        {"asset version 3.0", [](RawGltf& s) { s.json["asset"]["version"] = "3.0"; }, kExitBadInput,
         "glTF version \"3.0\""},
        {"asset minVersion 2.1", [](RawGltf& s) { s.json["asset"]["minVersion"] = "2.1"; }, kExitBadInput,
         "it needs a reader of glTF \"2.1\""},
        {"a required extension camtrack does not read",
         [](RawGltf& s) { s.json["extensionsRequired"] = json::array({"EXT_meshopt_compression"}); },
         kExitBadInput, "requires the extension \"EXT_meshopt_compression\""},
        // Terminal text: escaped, and cut.
        {"node names with ESC and BEL",
         [](RawGltf& s) { s.json["nodes"][0]["name"] = "\x1b]0;owned\x07\x1b[2J"; }, kExitBadInput,
         "(the nodes: \"\\x1B]0;owned\\x07\\x1B[2J\")"},
        {"100,000 nodes, none of the name asked for",
         [](RawGltf& s) {
             // With "Cam" in front there are 100,001 names. The message lists ten, "Cam" and "Node
             // 0" to "Node 8", and counts the other 99,991, which keeps it under kLongestMessage.
             for (int node = 0; node < 100000; ++node) {
                 s.json["nodes"].push_back({{"name", "Node " + std::to_string(node)}});
             }
         },
         kExitBadInput, "\"Node 8\" and 99991 more)",
         [](tools::FromGltfOptions& o, TempFolder&) { o.camera = "Kamera"; }},
        {"a data URI of 1 MB that does not decode",
         [](RawGltf& s) {
             // The position is just past the 7 characters of "base64,", and '!' is not in the
             // base64 alphabet. A message that quoted the URI in full would be over a megabyte, so
             // the length check in the test matters here. Only the data URI form has such text to
             // spoil.
             s.edit = [](std::string text) {
                 const size_t at = text.find("base64,") + 7;
                 return text.insert(at, std::string(1 << 20, '!'));
             };
         },
         kExitBadInput,
         "not a glTF file that can be read",
         nullptr,
         {Form::kDataUri}},
        {"two animations, one named with BEL",
         [](RawGltf& s) {
             // The copy makes the choice ambiguous, as no animation is asked for. Its name ends in
             // a control character that has to come out escaped in the list of names.
             s.json["animations"].push_back(s.json["animations"][0]);
             s.json["animations"][1]["name"] = "b\x07";
         },
         kExitBadInput, "several animations (\"move\", \"b\\x07\")"},
        {"two animations of the name asked for",
         [](RawGltf& s) { s.json["animations"].push_back(s.json["animations"][0]); }, kExitBadInput,
         "more than one animation is named \"move\"",
         [](tools::FromGltfOptions& o, TempFolder&) { o.animation = "move"; }},
        // Buffers: relative paths within the folder only.
        {"an absolute buffer URI",
         [](RawGltf& s) {
             // No accessor or view uses this second buffer. Its uri is judged anyway, so a path is
             // refused for what it says and not for what reading it would give.
             s.json["buffers"].push_back({{"uri", "/etc/hostname"}, {"byteLength", 4}});
         },
         kExitBadInput, "buffer 1's uri \"/etc/hostname\" is an absolute path"},
        {"a drive letter in a buffer URI",
         [](RawGltf& s) {
             s.json["buffers"].push_back({{"uri", "C:\\Windows\\win.ini"}, {"byteLength", 4}});
         },
         kExitBadInput, "is an absolute path"},
        {"a URL as a buffer URI",
         [](RawGltf& s) {
             s.json["buffers"].push_back({{"uri", "https://example.com/a.bin"}, {"byteLength", 4}});
         },
         kExitBadInput, "is a URL"},
        {"a follow node of uniform scale 1e-4",
         [](RawGltf& s) {
             // Small but invertible: the determinant is 1e-4 cubed, 1e-12. A test that compared
             // the determinant with a fixed small number would take this node's frame for one
             // without an inverse.
             s.json["nodes"].push_back({{"name", "Tiny"}, {"scale", {1e-4, 1e-4, 1e-4}}});
         },
         kExitOk, "", [](tools::FromGltfOptions& o, TempFolder&) { o.follow = "Tiny"; }},
        {"the input is a folder", nullptr, kExitBadInput, "it is a folder, not a file",
         [](tools::FromGltfOptions& o, TempFolder& f) { o.input = f.root(); }},
        // Work: keys times the animated nodes above the camera, bounded.
        {"a chain of 20,000 turned nodes over 16 keys",
         [](RawGltf& s) { RotatedChain(s, 20000, 16); },
         kExitOk,
         "",
         nullptr,
         {Form::kGlb},
         nullptr,
         true},
        {"a chain of 20,000 turned nodes over 2,000 keys",
         [](RawGltf& s) { RotatedChain(s, 20000, 2000); },
         kExitBadInput,
         "the camera and the follow node hang below 20001 animated nodes: at 2000 keys that is more than the "
         "33554432 poses camtrack works out",
         nullptr,
         {Form::kGlb}},
        // Key times far from zero, where floats are far apart: the keys of the length, no more.
        {"key times 1e7 and 1e7 + 1",
         [](RawGltf& s) {
             // Near 1e7 neighbouring floats are 1 apart, so both times are exact but nothing
             // between them can be stored as a float. Keys have to be counted from the length, 1
             // s, which gives the same 16 keys as the sound file.
             TimesOf(s, {1e7f, 1e7f + 1});
         },
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        // Indices: whole numbers naming an element, checked before any reader cuts them to 32 bits.
        {"a channel on node 2^32 + 1",
         [](RawGltf& s) {
             // The second node is there so that the low 32 bits of the index, 1, name something
             // real. A reader that cut the number would carry on with "Other" and report nothing
             // wrong about the index.
             s.json["nodes"].push_back({{"name", "Other"}});
             s.json["animations"][0]["channels"][0]["target"]["node"] = kWrapped + 1;
         },
         kExitBadInput, "channel 0's target node 4294967297 is not the index of one of the 2 nodes"},
        {"an accessor on buffer view 2^32 + 1",
         [](RawGltf& s) { s.json["accessors"][1]["bufferView"] = kWrapped + 1; }, kExitBadInput,
         "accessor 1's bufferView 4294967297 is not the index of one of the 2 bufferViews"},
        {"a child 2^32 + 1",
         [](RawGltf& s) {
             // The low bits, 1, are this node's own index. Were the number cut, the node would be
             // its own child and the message would speak of an ancestor; the expected text shows
             // that the index is checked first.
             s.json["nodes"].push_back({{"name", "Other"}, {"children", json::array({kWrapped + 1})}});
         },
         kExitBadInput, "node 1's child 4294967297 is not the index of one of the 2 nodes"},
        {"a sampler input 2^32",
         [](RawGltf& s) { s.json["animations"][0]["samplers"][0]["input"] = kWrapped; }, kExitBadInput,
         "sampler 0's input 4294967296 is not the index of one of the 2 accessors"},
        {"a channel's sampler 2^32",
         [](RawGltf& s) { s.json["animations"][0]["channels"][0]["sampler"] = kWrapped; }, kExitBadInput,
         "channel 0's sampler 4294967296 is not the index of one of the 1 samplers"},
        {"a scene naming node 2^32", [](RawGltf& s) { s.json["scenes"][0]["nodes"] = {kWrapped}; },
         kExitBadInput, "scene 0's node 4294967296 is not the index of one of the 1 nodes"},
        {"a camera 2^32", [](RawGltf& s) { s.json["nodes"][0]["camera"] = kWrapped; }, kExitBadInput,
         "node 0's camera 4294967296 is not the index of one of the 1 cameras"},
        {"the scene 2^32", [](RawGltf& s) { s.json["scene"] = kWrapped; }, kExitBadInput,
         "the file's scene 4294967296 is not the index of one of the 1 scenes"},
        {"a buffer view on buffer -1", [](RawGltf& s) { s.json["bufferViews"][1]["buffer"] = -1; },
         kExitBadInput, "bufferView 1's buffer -1 is not the index of one of the 1 buffers"},
        {"a channel's node 0.5",
         [](RawGltf& s) { s.json["animations"][0]["channels"][0]["target"]["node"] = 0.5; }, kExitBadInput,
         "channel 0's target node 0.5 is not the index of one of the 1 nodes"},
        // A whole number written otherwise is the number it is.
        {"a channel's node written 0.0",
         EditText("\"node\":0,\"path\"", "\"node\":0.0,\"path\""),
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"a camera written 0.0",
         EditText("\"camera\":0", "\"camera\":0.0"),
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"a byteOffset written -0",
         EditText("\"byteOffset\":0", "\"byteOffset\":-0"),
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"a stride of 256 bytes", [](RawGltf& s) { s.json["bufferViews"][1]["byteStride"] = 256; },
         kExitBadInput, "bufferView 1's byteStride 256 is not a multiple of 4 from 4 to 252"},
        // Buffer URIs are URIs: '+' is a plus, %2B one too, and a path decoded is checked again.
        {"a buffer file named a+b.bin",
         nullptr,
         kExitOk,
         "",
         [](tools::FromGltfOptions&, TempFolder& f) {
             // What a reader taking '+' for a space would read instead.
             f.WriteFile("a b.bin", std::string(32, '\x40'));
         },
         {Form::kBinFile},
         nullptr,
         true,
         nullptr,
         "a+b"},
        {"a buffer URI of %2Fetc%2Fhostname",
         [](RawGltf& s) {
             // As written, the uri has no leading slash; it gains one when %2F is decoded. The
             // check for an absolute path has to look at the decoded text, while the message
             // quotes the uri as the file has it.
             s.json["buffers"].push_back({{"uri", "%2Fetc%2Fhostname"}, {"byteLength", 4}});
         },
         kExitBadInput, "buffer 1's uri \"%2Fetc%2Fhostname\" is an absolute path"},
        {"a buffer URI with a bad escape",
         [](RawGltf& s) {
             s.json["buffers"].push_back({{"uri", "a%zz.bin"}, {"byteLength", 4}});
         },
         kExitBadInput, "buffer 1's uri \"a%zz.bin\" has a % not followed by two hexadecimal digits"},
        {"a buffer URI that climbs out of the folder",
         [](RawGltf& s) {
             // "sub/.." cancels out and the ".." after it leaves the folder. Looking only at how
             // the path begins would miss it, and the last name, shot.bin, looks like the shot's
             // own.
             s.json["buffers"].push_back({{"uri", "sub/../../shot.bin"}, {"byteLength", 4}});
         },
         kExitBadInput, "it lies outside the glTF file's folder"},
        // A GLB's buffer reads the BIN chunk only when it has no uri at all.
        {"a GLB buffer whose uri is null",
         [](RawGltf& s) { s.json["buffers"][0]["uri"] = nullptr; },
         kExitBadInput,
         "buffer 0's uri null is not a string",
         nullptr,
         {Form::kGlb}},
        {"a GLB buffer whose uri is a number",
         [](RawGltf& s) { s.json["buffers"][0]["uri"] = 7; },
         kExitBadInput,
         "buffer 0's uri 7 is not a string",
         nullptr,
         {Form::kGlb}},
        // Rotations: a length a double cannot square is still a direction; none is not one.
        {"a rotation of length 1e200",
         [](RawGltf& s) {
             // The square, 1e400, is past the largest double, about 1.8e308, and becomes infinity,
             // so dividing by a length found that way would give a zero rotation. The numbers have
             // to be scaled down before they are squared. The direction left is (1, 0, 0, 0), a
             // half turn about x, the one the reference writes.
             s.json["nodes"][0]["rotation"] = {1e200, 0, 0, 0};
         },
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true,
         [](RawGltf& s) {
             s.json["nodes"][0]["rotation"] = {1, 0, 0, 0};
         }},
        {"an animated rotation of length zero", [](RawGltf& s) { RotationOf(s, kFloat, 4, false); },
         kExitBadInput, "channel 1: its key 0 is a rotation of length zero"},
        {"a matrix whose last row is not 0 0 0 1",
         [](RawGltf& s) {
             // glTF stores matrices column by column, so the fourth number is the last row's entry
             // in the first column. The 0.5 there would make w depend on x, which a product of
             // translation, rotation and scale never does.
             s.json["nodes"].push_back(
                 {{"name", "Odd"}, {"matrix", {1, 0, 0, 0.5, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}});
         },
         kExitBadInput, "node 1 (\"Odd\") has a matrix whose last row is not (0, 0, 0, 1)"},
        {"extensionsRequired that is a string",
         [](RawGltf& s) { s.json["extensionsRequired"] = "EXT_meshopt_compression"; }, kExitBadInput,
         "its extensionsRequired is not an array"},
        {"extensionsRequired that is an object",
         [](RawGltf& s) {
             // The name is a key here, with `true` as its value. Code that only looked through an
             // array for names would find none and read the file as if it required nothing, so the
             // type of the member has to be checked.
             s.json["extensionsRequired"] = {{"EXT_meshopt_compression", true}};
         },
         kExitBadInput, "its extensionsRequired is not an array"},
        // Textures: images are data the tools never decode, wherever they are.
        {"a texture in a buffer view",
         [](RawGltf& s) { AddTextureInBufferView(&s); },
         kExitOk,
         "",
         nullptr,
         {Form::kGlb, Form::kBinFile, Form::kDataUri},
         nullptr,
         true},
        {"a texture in a data URI",
         [](RawGltf& s) {
             AddTexture(&s, {{"uri", "data:image/png;base64," + RawGltf::Base64(kOnePixelPng)}});
         },
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"a texture in a file that is not there",
         [](RawGltf& s) {
             AddTexture(&s, {{"uri", "paint.png"}});
         },
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"a texture named outside the folder, never opened",
         [](RawGltf& s) {
             AddTexture(&s, {{"uri", "../../../dev/zero"}});
         },
         kExitOk,
         "",
         nullptr,
         {Form::kDataUri, Form::kGlb},
         nullptr,
         true},
        {"an image with both a buffer view and a uri",
         [](RawGltf& s) {
             AddTexture(&s, {{"uri", "paint.png"}, {"bufferView", 0}});
         },
         kExitBadInput, "image 0 has both a bufferView and a uri"},
        {"an image on buffer view 2^32",
         [](RawGltf& s) {
             // Cut to 32 bits the index would be 0, an existing view. Images are not decoded, but
             // what they refer to is still checked.
             AddTexture(&s, {{"bufferView", kWrapped}, {"mimeType", "image/png"}});
         },
         kExitBadInput, "image 0's bufferView 4294967296 is not the index of one of the 2 bufferViews"},
    };
#ifndef _WIN32
    // Opening a FIFO to read waits until something opens it to write, and nothing here does. The
    // kind of file has to be found out without such a wait, or this case would hang instead of
    // fail.
    cases.push_back({"the input is a FIFO", nullptr, kExitBadInput, "it is a FIFO, not a file",
                     [](tools::FromGltfOptions& o, TempFolder& f) {
                         o.input = (f.path() / "pipe.glb").string();
                         // ASSERT_EQ returns from this lambda only. The test records the failure
                         // and still runs the command.
                         ASSERT_EQ(mkfifo(o.input.c_str(), 0600), 0);
                     }});
    // This device gives bytes without end, so reading up to the end of the file would never
    // finish.
    cases.push_back({"the input is a device", nullptr, kExitBadInput, "it is a device, not a file",
                     [](tools::FromGltfOptions& o, TempFolder&) { o.input = "/dev/zero"; }});
    cases.push_back({"a buffer file that is a FIFO",
                     nullptr,
                     kExitBadInput,
                     "it is a FIFO, not a file",
                     [](tools::FromGltfOptions& o, TempFolder& f) {
                         const fs::path bin = f.path() / "shot.bin";
                         // The builder has already written shot.bin, and mkfifo fails on a name
                         // that exists. This works because `flags` runs after the file is written.
                         fs::remove(bin);
                         ASSERT_EQ(mkfifo(bin.c_str(), 0600), 0);
                         (void)o;
                     },
                     {Form::kBinFile}});
    // Growing the file leaves a hole that needs next to no disk where sparse files are supported,
    // though its size is 3 << 30 = 3221225472 bytes. The shot declares 32, 8 for two times and 24
    // for two translations. The size has to be compared before the bytes are read, and Checksum
    // tells such a file by its size for the same reason.
    cases.push_back(
        {"a 3 GiB sparse buffer file declared as 32 bytes",
         nullptr,
         kExitBadInput,
         "3221225472 bytes, more than the 32 it may hold",
         [](tools::FromGltfOptions&, TempFolder& f) { fs::resize_file(f.path() / "shot.bin", 3ull << 30); },
         {Form::kBinFile}});
#endif
    return cases;
}

bool HasRawControls(const std::string& text) {
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 name from 0x80 up are negative and would all
        // compare below 0x20. As unsigned values they pass, and only real control characters are
        // found. A newline is let through because messages may have several lines.
        const unsigned char byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\n') || byte == 0x7f) {
            return true;
        }
    }
    return false;
}

// Each pair of case and form gets a folder and a shot of its own, so nothing carries over from one
// to the next. The command runs in this process, and its text is caught in a stream to be
// searched. Most checks are EXPECT, so a failing case still lets the later ones run.
TEST(GltfHostile, EachFileGivesItsExitAndMessageAndChangesNothing) {
    constexpr char kEarlierOutput[] = "an earlier track, kept whole";
    for (const HostileCase& c : Cases()) {
        for (Form form : c.forms) {
            const std::string label = std::string(c.label) + (form == Form::kGlb ? " (.glb)" : " (.gltf)");
            TempFolder folder;
            RawGltf shot = CameraShot();
            shot.form = form;
            if (c.spoil) {
                c.spoil(shot);
            }
            const fs::path path =
                folder.path() / (std::string(c.stem) + (form == Form::kGlb ? ".glb" : ".gltf"));
            shot.Write(path);
            if (c.rewrite) {
                std::string bytes = ReadText(path);
                c.rewrite(bytes);
                // The stream is a temporary and closes at the end of the statement, so the changed
                // bytes are in the file before the command opens it. Opening it this way empties
                // the file first, so the new content may also be shorter.
                std::ofstream(path, std::ios::binary) << bytes;
            }
            tools::FromGltfOptions options;
            options.input = path.string();
            options.camera = "Cam";
            options.output = (folder.path() / "out.cam").string();
            folder.WriteFile("out.cam", kEarlierOutput);
            // This has to come after the input, its .bin and out.cam are written, as some cases
            // replace or enlarge shot.bin, and before the checksums, which must describe the
            // folder as the command finds it.
            if (c.flags) {
                c.flags(options, folder);
            }
            const fs::path binPath = folder.path() / (std::string(c.stem) + ".bin");
            const std::string input = Checksum(path), earlier = Checksum(options.output),
                              bin = Checksum(binPath);

            std::ostringstream messages;
            EXPECT_EQ(tools::FromGltfCommand(options, messages), c.exit) << label << ": " << messages.str();
            const std::string said = messages.str();
            // An empty `message` is found at position 0 of any text, so for a file that is read
            // this line asks nothing.
            EXPECT_NE(said.find(c.message), std::string::npos) << label << " gave: " << said;
            EXPECT_FALSE(HasRawControls(said)) << label << " gave: " << said;
            EXPECT_LT(said.size(), kLongestMessage) << label;
            EXPECT_EQ(Checksum(path), input) << label;
            // Only this form keeps its data in a .bin beside the file. The second condition passes
            // over a buffer that a case has turned into a FIFO, which has no content to compare.
            if (form == Form::kBinFile && fs::is_regular_file(binPath)) {
                EXPECT_EQ(Checksum(binPath), bin) << label;
            }
            // A refused file must leave out.cam exactly as it was, which also shows that it is not
            // emptied before the input is known to be good. There is no new track to read, so the
            // next form follows.
            if (c.exit != kExitOk) {
                EXPECT_EQ(Checksum(options.output), earlier) << label;
                continue;
            }
            const std::vector<CameraKey> keys = ReadKeys(options.output);
            for (const CameraKey& key : keys) {
                EXPECT_TRUE(std::isfinite(key.x) && std::isfinite(key.y) && std::isfinite(key.z) &&
                            std::isfinite(key.ax) && std::isfinite(key.ay) && std::isfinite(key.az))
                    << label;
            }
            if (c.sameTrack) {
                // The expected track is not written down but made by the same command from an
                // unspoiled shot of the same form, in a second folder so that the two outputs
                // cannot meet. The options are the plain ones, so a case that sets `follow` or
                // `eyeHeight` cannot use `sameTrack` as it stands.
                TempFolder other;
                RawGltf sound = CameraShot();
                sound.form = form;
                if (c.reference) {
                    c.reference(sound);
                }
                tools::FromGltfOptions plain;
                plain.input = sound.Write(other.path() / (form == Form::kGlb ? "sound.glb" : "sound.gltf"));
                plain.camera = "Cam";
                plain.output = (other.path() / "out.cam").string();
                std::ostringstream ignored;
                ASSERT_EQ(tools::FromGltfCommand(plain, ignored), kExitOk) << label << ": " << ignored.str();
                const std::vector<CameraKey> expected = ReadKeys(plain.output);
                // The loop below indexes both lists by the size of one, so unequal sizes must not
                // reach it. ADD_FAILURE with `continue` skips only this form, where an ASSERT
                // would end the whole test.
                if (keys.size() != expected.size()) {
                    ADD_FAILURE() << label << ": " << keys.size() << " keys, not " << expected.size();
                    continue;
                }
                // The angles are compared as they are, without allowing for whole turns. Both
                // tracks come from the same conversion, so they should agree on the turn too.
                for (size_t index = 0; index < keys.size(); ++index) {
                    EXPECT_NEAR(keys[index].x, expected[index].x, kPoseTolerance)
                        << label << " key " << index;
                    EXPECT_NEAR(keys[index].y, expected[index].y, kPoseTolerance)
                        << label << " key " << index;
                    EXPECT_NEAR(keys[index].z, expected[index].z, kPoseTolerance)
                        << label << " key " << index;
                    EXPECT_NEAR(keys[index].ax, expected[index].ax, kPoseTolerance)
                        << label << " key " << index;
                    EXPECT_NEAR(keys[index].ay, expected[index].ay, kPoseTolerance)
                        << label << " key " << index;
                    EXPECT_NEAR(keys[index].az, expected[index].az, kPoseTolerance)
                        << label << " key " << index;
                }
            }
        }
    }
}

// Every component type glTF allows for a rotation gives the same quarter turn of yaw.
TEST(GltfAccessors, EveryComponentTypeOfARotationReadsTheSameTurn) {
    // The sine and the cosine of 45 degrees are both the square root of 0.5, about 0.7071. A
    // quaternion holds half the angle, so (0, 0.7071, 0, 0.7071) turns by 90 degrees about y.
    const double half = std::sqrt(0.5);
    struct Case {
        const char* label;
        int componentType;
        std::string bytes;  // two quaternions: none, then a quarter turn about y
    };
    // The values are in glTF's order x, y, z, w. `one` is how the type writes 1 and `part` how it
    // writes 0.7071; both must have the same type, because the type of `one` decides the size of
    // all eight components.
    const auto packed = [](auto one, auto part) {
        using T = decltype(one);
        const std::vector<T> values = {0, 0, 0, one, 0, part, 0, part};
        return BytesOf(values);
    };
    // A normalized integer stands for itself divided by the type's largest value. For BYTE, 127 *
    // 0.7071 rounds to 90, read back as 90 / 127 = 0.7087; for UNSIGNED_BYTE it is 180 / 255 =
    // 0.7059. The quaternion read is then not quite of length 1.
    const Case cases[] = {
        {"FLOAT", kFloat, packed(1.0f, static_cast<float>(half))},
        {"BYTE", TINYGLTF_COMPONENT_TYPE_BYTE,
         packed(int8_t{127}, static_cast<int8_t>(std::lround(127 * half)))},
        {"UNSIGNED_BYTE", TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE,
         packed(uint8_t{255}, static_cast<uint8_t>(std::lround(255 * half)))},
        {"SHORT", TINYGLTF_COMPONENT_TYPE_SHORT,
         packed(int16_t{32767}, static_cast<int16_t>(std::lround(32767 * half)))},
        {"UNSIGNED_SHORT", TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT,
         packed(uint16_t{65535}, static_cast<uint16_t>(std::lround(65535 * half)))},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        RawGltf shot = CameraShot();
        // glTF takes integer rotations only when they are normalized, and the flag has no place on
        // floats, so it is set for all the types here but FLOAT.
        const int output = shot.AddAccessor(c.bytes, c.componentType, "VEC4", 2, c.componentType != kFloat);
        AddChannel(shot, "rotation", output);
        gltf::FromGltfRequest request;
        request.path = shot.Write(folder.path() / "shot.glb");
        request.camera = "Cam";
        gltf::FromGltfResult result;
        std::string error;
        ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << c.label << ": " << error;
        // Checked before front() and back(), which need a key to look at. One second at 15 keys a
        // second gives 16 keys with both ends included, so the last key falls on the full quarter
        // turn and not short of it.
        ASSERT_EQ(result.keys.size(), 16u) << c.label;
        // Quantized to 8 bits a quarter turn is off by a few thousandths.
        const double tolerance = c.componentType == kFloat ? kPoseTolerance : kCoarseTolerance;
        EXPECT_NEAR(result.keys.front().ay, 0.0, tolerance) << c.label;
        EXPECT_NEAR(result.keys.back().ay, kExactPi / 2, tolerance) << c.label;
    }
}

// GLB framing: what SplitGlb takes from a sound file, and where it stops a spoiled one.
TEST(GlbContainer, TheChunksAreTakenAtTheirRealLengths) {
    // The five spaces bring the 27 characters to 32, a multiple of 4, and the binary part has 16
    // bytes. Neither chunk then needs padding, so what is split off can be compared byte for byte
    // with what went in.
    const std::string text = "{\"asset\":{\"version\":\"2.0\"}}     ";
    const std::string bin(16, '\x5a');
    const std::string glb = gltf::JoinGlb(text, bin, true);
    gltf::GlbParts parts;
    std::string error;
    ASSERT_TRUE(gltf::SplitGlb(glb, &parts, &error)) << error;
    EXPECT_EQ(parts.json, text);
    EXPECT_EQ(parts.bin, bin);
    // Chunks of unknown types after the BIN chunk are for extensions and passed over.
    std::string extended = glb + gltf::GlbChunkHeader(4, 0x12345678) + "abcd";
    // The extra chunk adds 12 bytes, 8 of header and 4 of content. The total at byte 8, behind the
    // 4-byte magic and the 4-byte version, has to grow with it, or the file would be refused for
    // its length.
    const uint32_t length = static_cast<uint32_t>(extended.size());
    std::memcpy(&extended[8], &length, 4);
    ASSERT_TRUE(gltf::SplitGlb(extended, &parts, &error)) << error;
    EXPECT_EQ(parts.bin, bin);
    // Every cut of the file is refused, whatever byte it falls on.
    for (size_t size = 0; size < glb.size(); ++size) {
        // The sizes run from 0, an empty file, to one byte short of the whole. The header, where
        // it survives, still gives the full length, and the view cuts the file without copying it.
        EXPECT_FALSE(gltf::SplitGlb(std::string_view(glb).substr(0, size), &parts, &error)) << size;
    }
}

// The nesting bound counts arrays and objects only, not brackets inside strings.
TEST(GltfDocument, NestingIsCountedOutsideStrings) {
    // One object and two arrays are open at once around the 1, which makes three levels: a bound
    // of 3 holds and a bound of 2 does not.
    EXPECT_TRUE(gltf::NestingWithin("{\"a\": [[1]]}", 3));
    EXPECT_FALSE(gltf::NestingWithin("{\"a\": [[1]]}", 2));
    // The escaped quote does not end the string. If the scan took it for the end, the four
    // brackets after it would count and the depth would be 5 instead of 1.
    EXPECT_TRUE(gltf::NestingWithin("{\"a\": \"[[[[[[\\\"[[[[\"}", 1));
    EXPECT_FALSE(gltf::NestingWithin(std::string(65, '['), gltf::kDeepestJsonNesting));
    // The bound itself is allowed and one more is not. The text has no closing brackets, so the
    // count follows what is open and does not need valid JSON.
    EXPECT_TRUE(gltf::NestingWithin(std::string(64, '['), gltf::kDeepestJsonNesting));
}

// A million nodes in one parent chain, the camera at its foot, named from the top: found and
// sampled in time linear in the chain (the ctest gltf_long_chain runs this under a timeout that a
// walk of every node's ancestors, or a recursive search, would not meet or survive).
TEST(GltfHostile, DISABLED_AMillionNodeChainIsWalkedInLinearTime) {
    // GoogleTest leaves out tests whose name starts with DISABLED_ unless it is told to run them
    // too, so an ordinary run does not pay for this one.
    constexpr size_t kChain = 1000000;
    RawGltf shot = CameraShot();
    // The million nodes are written straight into the text, which avoids building a JSON value for
    // each of them. Only "Top" and "Cam" get names; the others hold nothing but the index of their
    // child.
    shot.edit = [](std::string text) {
        std::string nodes = "\"nodes\":[";
        for (size_t node = 0; node < kChain; ++node) {
            nodes += (node == 0 ? "{\"name\":\"Top\",\"children\":[" : "{\"children\":[") +
                     std::to_string(node + 1) + "]},";
        }
        nodes += "{\"name\":\"Cam\",\"camera\":0}]";
        // The first match is the file's node list, because nlohmann::json keeps an object's keys
        // sorted and "nodes" comes before "scenes", whose entries have a "nodes" of their own. The
        // first ']' ends the list only as long as the shot's node holds no array.
        const size_t at = text.find("\"nodes\":[");
        const size_t end = text.find(']', at) + 1;
        text.replace(at, end - at, nodes);
        // The 8 characters are the key "node" with its quotes, the colon and the 0. The closing
        // quote keeps the search from matching "nodes". The channel then moves the camera at the
        // chain's foot, not the top node.
        const size_t target = text.find("\"node\":0");
        return text.replace(target, 8, "\"node\":" + std::to_string(kChain));
    };
    TempFolder folder;
    gltf::FromGltfRequest request;
    request.path = shot.Write(folder.path() / "chain.glb");
    request.camera = "Top";
    gltf::FromGltfResult result;
    std::string error;
    ASSERT_TRUE(gltf::TrackFromGltf(request, &result, &error)) << error;
    EXPECT_EQ(result.keys.size(), 16u);
    // The nodes between have no transform, so the camera's last key must be the x = 1 of its own
    // translation, however long the chain above it is.
    EXPECT_NEAR(result.keys.back().x, 1.0, kPoseTolerance);
}

#ifndef _WIN32
// The working folder, changed for one test and put back.
class InFolder {
public:
    // The old folder is read in the initializer list, before the body changes it. The working
    // folder belongs to the whole process, so other threads and relative paths see the change too.
    // An object of this class must end before the temporary folder it points into does.
    explicit InFolder(const fs::path& folder) : before_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(before_); }

private:
    fs::path before_;
};

// A buffer is looked for beside the glTF file only: not in the working folder, wherever that is,
// and its absence is told as such.
TEST(GltfHostile, AMissingBufferIsLookedForBesideTheFileOnly) {
    TempFolder folder;
    RawGltf shot = CameraShot();
    shot.form = Form::kBinFile;
    const std::string path = shot.Write(folder.path() / "shot.gltf");
    fs::create_directory(folder.path() / "sub");
    fs::create_directory(folder.path() / "elsewhere");
    // From "sub" a file of the right name and content lies in the working folder; from "elsewhere"
    // there is none. Both runs must give the same answer, because neither has shot.bin beside
    // shot.gltf.
    fs::rename(folder.path() / "shot.bin", folder.path() / "sub" / "shot.bin");
    for (const char* from : {"sub", "elsewhere"}) {
        InFolder working(folder.path() / from);
        tools::FromGltfOptions options;
        options.input = "../shot.gltf";
        options.camera = "Cam";
        options.output = "out.cam";
        std::ostringstream messages;
        EXPECT_EQ(tools::FromGltfCommand(options, messages), kExitBadInput) << from << ": " << messages.str();
        EXPECT_NE(messages.str().find("shot.bin: No such file or directory"), std::string::npos)
            << from << ": " << messages.str();
        // The output path is relative, so the track would appear in the working folder. The check
        // has to stay inside the loop, while `working` still holds the process there.
        EXPECT_FALSE(fs::exists("out.cam")) << from;
    }
}

// The buffer flipped between a file of the folder and a link to one outside it, while it is
// read again and again: each run reads the folder's file or refuses the link, never the file
// outside.
TEST(GltfHostile, ABufferFlippedToALinkOutsideIsNeverRead) {
    constexpr int kRuns = 400;
    TempFolder folder;
    fs::create_directory(folder.path() / "shot");
    RawGltf shot = CameraShot();
    shot.form = Form::kBinFile;
    const std::string path = shot.Write(folder.path() / "shot" / "shot.gltf");
    const fs::path bin = folder.path() / "shot" / "shot.bin";
    // A second copy that is never replaced. The thread links shot.bin to it again and again, so
    // the folder's own content survives each flip.
    fs::copy_file(bin, folder.path() / "shot" / "kept.bin");
    // Outside: the same layout, the camera moved to x = 5 instead of 1.
    std::string secret = shot.bin;
    const float five = 5;
    // The buffer starts with two times of 4 bytes, then the first translation of 12, so byte 20 is
    // the x of the second translation.
    std::memcpy(&secret[8 + 12], &five, sizeof five);
    // With equal sizes the two files cannot be told apart by length, so only the path, or the x of
    // the last key, shows which one was read.
    ASSERT_EQ(secret.size(), shot.bin.size());
    folder.WriteFile("secret.bin", secret);

    // Written by this thread and read by the other, so it has to be atomic: with a plain bool the
    // two accesses would be a data race and the loop might never see the change.
    std::atomic<bool> running{true};
    std::thread flipper([&] {
        const std::string file = (folder.path() / "shot" / "kept.bin").string();
        const std::string next = (folder.path() / "shot" / "next.bin").string();
        for (bool toLink = true; running; toLink = !toLink) {
            // The new entry is prepared under another name and then renamed over shot.bin, which
            // replaces it in one step, so the name is not missing in between. The removal comes
            // first because neither kind of link can be made over a name that exists. The symbolic
            // link's target is relative to the folder it lies in, so it leads to secret.bin one
            // level up.
            fs::remove(next);
            if (toLink) {
                (void)symlink("../secret.bin", next.c_str());
            } else {
                (void)link(file.c_str(), next.c_str());
            }
            (void)rename(next.c_str(), bin.c_str());
        }
    });
    int read = 0, refused = 0;
    for (int run = 0; run < kRuns; ++run) {
        gltf::FromGltfRequest request;
        request.path = path;
        request.camera = "Cam";
        gltf::FromGltfResult result;
        std::string error;
        if (gltf::TrackFromGltf(request, &result, &error)) {
            ++read;
            ASSERT_EQ(result.keys.size(), 16u);
            // The last key tells the files apart: x is 1 in size in the folder's buffer and 5 in
            // the one outside. The sign is dropped because keys are compared here by distance
            // only.
            EXPECT_NEAR(std::abs(result.keys.back().x), 1.0, kPoseTolerance) << "run " << run;
        } else {
            ++refused;
            const bool told = error.find("outside the glTF file's folder") != std::string::npos ||
                              error.find("No such file or directory") != std::string::npos;
            EXPECT_TRUE(told) << "run " << run << ": " << error;
        }
    }
    // The flag must be cleared before the join, which would otherwise wait forever. The join must
    // come before the function ends, since the thread uses `running`, `folder` and `bin` by
    // reference.
    running = false;
    flipper.join();
    // Both sides of the flip were met, or the race was not run.
    EXPECT_GT(read, 0);
    EXPECT_GT(refused, 0);
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a very large range of addresses for its shadow memory, so under the
// limit the child would fail before it read anything. GCC announces the sanitizer with this macro,
// Clang with __has_feature.
constexpr bool kAddressSpaceLimited = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSpaceLimited = false;
#else
// The __has_feature test has an #if of its own, because a compiler without that feature could not
// parse it in the same condition as the `defined`.
constexpr bool kAddressSpaceLimited = true;
#endif
#else
constexpr bool kAddressSpaceLimited = true;
#endif

// from-gltf in a child whose address space is limited (where the sanitizer's shadow memory allows
// one): its exit status, or -1 when it ended by a signal.
int FromGltfLimited(const tools::FromGltfOptions& options, uint64_t addressSpace) {
    // The limit has to be set in a child: it holds for a whole process, and with the hard limit
    // lowered too, an ordinary process cannot raise it again. The parent goes on without it.
    const pid_t child = fork();
    if (child == 0) {
        if (kAddressSpaceLimited) {
            const rlimit limit{static_cast<rlim_t>(addressSpace), static_cast<rlim_t>(addressSpace)};
            setrlimit(RLIMIT_AS, &limit);
        }
        std::ostringstream messages;
        const int status = tools::FromGltfCommand(options, messages);
        if (status != kExitOk) {
            // The stream lives in the child's memory and is lost when it exits. Standard error is
            // shared with the parent, so this is how the reason for a failure is seen.
            fprintf(stderr, "%s", messages.str().c_str());
        }
        // _exit ends the child here without running exit handlers or flushing stdio buffers copied
        // from the parent, which would otherwise be printed twice. Returning instead would let the
        // child carry on with the rest of the tests.
        _exit(status);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit status. The -1 cannot be mistaken for one, as
    // WEXITSTATUS gives 0 to 255.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Files small on disk whose reading once took gigabytes: under an address space of 512 MiB each
// is read, giving the track its keys mean.
TEST(GltfHostile, FilesThatNameTheSameBytesManyTimesAreReadWithinMemory) {
    constexpr uint64_t kAddressSpace = uint64_t{512} << 20;
    struct Case {
        const char* label;
        std::function<void(RawGltf&, TempFolder&)> make;
        size_t keys;
    };
    const Case cases[] = {
        {"1,200 buffers naming one 1 MiB file",
         [](RawGltf& s, TempFolder& f) {
             // Read once per buffer, the file would take 1,200 MiB, more than twice the 512 MiB
             // allowed. No accessor uses these buffers, so the track keeps the sound file's 16
             // keys.
             constexpr size_t kMiB = size_t{1} << 20;
             f.WriteFile("big.bin", std::string(kMiB, '\0'));
             for (int buffer = 0; buffer < 1200; ++buffer) {
                 s.json["buffers"].push_back({{"uri", "big.bin"}, {"byteLength", kMiB}});
             }
         },
         16},
        {"300 channels sharing one sampler of 100,000 keys",
         [](RawGltf& s, TempFolder&) {
             constexpr size_t kKeys = 100000;
             // One copy of the translations is 100,000 * 12 bytes, 1.2 MB. Copied for each of the
             // 300 channels that is 360 MB as floats and 720 MB as doubles, so the channels have
             // to share what they read or leave alone what the camera does not need.
             std::vector<float> times(kKeys), values(3 * kKeys);
             for (size_t key = 0; key < kKeys; ++key) {
                 // The times fall on the 15 keys a second of the track, so 100,000 keys in give
                 // 100,000 keys out.
                 times[key] = static_cast<float>(key) / 15;
                 values[3 * key] = static_cast<float>(key % 7);
             }
             TimesOf(s, times);
             json& animation = s.json["animations"][0];
             animation["samplers"][0]["output"] = s.AddAccessor(BytesOf(values), kFloat, "VEC3", kKeys);
             // Starts at 1 because node 0, the camera, already has channel 0. With the 299 added
             // here there are 300 channels, all on sampler 0.
             for (size_t node = 1; node < 300; ++node) {
                 s.json["nodes"].push_back({{"name", "n" + std::to_string(node)}});
                 s.json["scenes"][0]["nodes"].push_back(node);
                 animation["channels"].push_back(
                     {{"sampler", 0}, {"target", {{"node", node}, {"path", "translation"}}}});
             }
         },
         100000},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        RawGltf shot = CameraShot();
        shot.form = Form::kBinFile;
        // This must come before the write: it changes the document and puts big.bin in the folder
        // where shot.gltf will look for it.
        c.make(shot, folder);
        tools::FromGltfOptions options;
        options.input = shot.Write(folder.path() / "shot.gltf");
        options.camera = "Cam";
        options.output = (folder.path() / "out.cam").string();
        EXPECT_EQ(FromGltfLimited(options, kAddressSpace), kExitOk) << c.label;
        // The child's memory is gone, so the track is judged from the file it left. This runs in
        // the parent, outside the limit.
        EXPECT_EQ(ReadKeys(options.output).size(), c.keys) << c.label;
    }
}
#endif

}  // namespace
