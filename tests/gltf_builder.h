// glTF files written by the tests. WriteGltf makes sound ones through tinygltf from nodes and
// channels; RawGltf holds a file as its JSON and its bytes, so that a test can spoil any part of
// it (an offset, a chunk length, a component type) the way a hostile file would.
#pragma once

#include <tiny_gltf.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tools/gltf/glb_container.h"

namespace gltf_test {

// A glTF written by the test: nodes with their rest pose, and animations of their channels.
struct TestNode {
    std::string name;
    int parent = -1;
    bool camera = false;
    std::vector<double> translation, rotation, scale;
};
struct TestChannel {
    int node;
    std::string path;
    std::string interpolation;
    std::vector<float> times;
    std::vector<float> values;
};
struct TestAnimation {
    std::string name;
    std::vector<TestChannel> channels;
};

inline int AddFloats(tinygltf::Model* model, const std::vector<float>& values, int type) {
    tinygltf::Buffer buffer;
    buffer.data.resize(values.size() * sizeof(float));
    std::memcpy(buffer.data.data(), values.data(), buffer.data.size());
    model->buffers.push_back(buffer);
    tinygltf::BufferView view;
    view.buffer = static_cast<int>(model->buffers.size() - 1);
    view.byteLength = buffer.data.size();
    model->bufferViews.push_back(view);
    tinygltf::Accessor accessor;
    accessor.bufferView = static_cast<int>(model->bufferViews.size() - 1);
    accessor.componentType = TINYGLTF_COMPONENT_TYPE_FLOAT;
    accessor.type = type;
    accessor.count = values.size() / static_cast<size_t>(tinygltf::GetNumComponentsInType(type));
    if (type == TINYGLTF_TYPE_SCALAR) {
        accessor.minValues = {values.front()};
        accessor.maxValues = {values.back()};
    }
    model->accessors.push_back(accessor);
    return static_cast<int>(model->accessors.size() - 1);
}

inline std::string WriteGltf(const std::filesystem::path& path, const std::vector<TestNode>& nodes,
                             const std::vector<TestAnimation>& animations) {
    tinygltf::Model model;
    model.asset.version = "2.0";
    tinygltf::Camera camera;
    camera.type = "perspective";
    camera.perspective.yfov = 0.8;
    camera.perspective.znear = 0.1;
    model.cameras.push_back(camera);
    tinygltf::Scene scene;
    for (size_t index = 0; index < nodes.size(); ++index) {
        tinygltf::Node node;
        node.name = nodes[index].name;
        node.camera = nodes[index].camera ? 0 : -1;
        node.translation = nodes[index].translation;
        node.rotation = nodes[index].rotation;
        node.scale = nodes[index].scale;
        model.nodes.push_back(node);
        if (nodes[index].parent >= 0) {
            model.nodes[static_cast<size_t>(nodes[index].parent)].children.push_back(static_cast<int>(index));
        } else {
            scene.nodes.push_back(static_cast<int>(index));
        }
    }
    model.scenes.push_back(scene);
    for (const TestAnimation& animation : animations) {
        tinygltf::Animation written;
        written.name = animation.name;
        for (const TestChannel& channel : animation.channels) {
            tinygltf::AnimationSampler sampler;
            sampler.input = AddFloats(&model, channel.times, TINYGLTF_TYPE_SCALAR);
            sampler.output = AddFloats(&model, channel.values,
                                       channel.path == "rotation" ? TINYGLTF_TYPE_VEC4 : TINYGLTF_TYPE_VEC3);
            sampler.interpolation = channel.interpolation;
            written.samplers.push_back(sampler);
            tinygltf::AnimationChannel target;
            target.sampler = static_cast<int>(written.samplers.size() - 1);
            target.target_node = channel.node;
            target.target_path = channel.path;
            written.channels.push_back(target);
        }
        model.animations.push_back(written);
    }
    tinygltf::TinyGLTF writer;
    EXPECT_TRUE(writer.WriteGltfSceneToFile(&model, path.string(), true, true, true, false));
    return path.string();
}

// A glTF as its JSON and its buffer's bytes, written as a .gltf with the buffer in a data URI,
// as a .gltf beside a .bin file, or as a .glb whose framing a test may spoil.
struct RawGltf {
    enum class Form { kDataUri, kBinFile, kGlb };
    nlohmann::json json;
    std::string bin;
    Form form = Form::kGlb;
    // The GLB's framing: its version, and what its header and BIN chunk claim beyond the truth.
    uint32_t glbVersion = 2;
    int64_t glbLengthOver = 0;
    int64_t binChunkOver = 0;
    // Changes to the JSON text once written, for what a JSON value cannot hold.
    std::function<std::string(std::string)> edit;

    // The bytes of the main file; the .bin of Form::kBinFile is `bin` itself.
    std::string Bytes(const std::string& binName = "shot.bin") const {
        nlohmann::json document = json;
        if (form == Form::kDataUri) {
            document["buffers"][0]["uri"] = "data:application/octet-stream;base64," + Base64(bin);
        } else if (form == Form::kBinFile) {
            document["buffers"][0]["uri"] = binName;
        }
        std::string text = document.dump();
        if (edit) {
            text = edit(text);
        }
        if (form != Form::kGlb) {
            return text;
        }
        text.append((4 - text.size() % 4) % 4, ' ');
        std::string padded = bin;
        padded.append((4 - padded.size() % 4) % 4, '\0');
        std::string glb = gltf::JoinGlb(text, padded, true);
        const auto put = [&](size_t at, uint32_t value) {
            for (int shift = 0; shift < 32; shift += 8) {
                glb[at + static_cast<size_t>(shift / 8)] = static_cast<char>((value >> shift) & 0xFFu);
            }
        };
        put(4, glbVersion);
        put(8, static_cast<uint32_t>(static_cast<int64_t>(glb.size()) + glbLengthOver));
        put(20 + text.size(), static_cast<uint32_t>(static_cast<int64_t>(padded.size()) + binChunkOver));
        return glb;
    }

    // Writes the file (and its .bin) and gives its path.
    std::string Write(const std::filesystem::path& path) const {
        std::ofstream(path, std::ios::binary) << Bytes(path.stem().string() + ".bin");
        if (form == Form::kBinFile) {
            std::ofstream(path.parent_path() / (path.stem().string() + ".bin"), std::ios::binary) << bin;
        }
        return path.string();
    }

    // Appends an accessor over new bytes at the buffer's end (4-byte aligned); gives its index.
    int AddAccessor(const std::string& bytes, int componentType, const char* type, size_t count,
                    bool normalized = false) {
        bin.append((4 - bin.size() % 4) % 4, '\0');
        json["bufferViews"].push_back(
            {{"buffer", 0}, {"byteOffset", bin.size()}, {"byteLength", bytes.size()}});
        bin += bytes;
        json["buffers"][0]["byteLength"] = bin.size();
        nlohmann::json accessor = {{"bufferView", json["bufferViews"].size() - 1},
                                   {"componentType", componentType},
                                   {"count", count},
                                   {"type", type}};
        if (normalized) {
            accessor["normalized"] = true;
        }
        json["accessors"].push_back(accessor);
        return static_cast<int>(json["accessors"].size() - 1);
    }

    static std::string Base64(const std::string& bytes) {
        static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        std::string text;
        for (size_t at = 0; at < bytes.size(); at += 3) {
            uint32_t bits = static_cast<uint32_t>(static_cast<unsigned char>(bytes[at])) << 16;
            if (at + 1 < bytes.size()) {
                bits |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
            }
            if (at + 2 < bytes.size()) {
                bits |= static_cast<unsigned char>(bytes[at + 2]);
            }
            text += kDigits[(bits >> 18) & 63];
            text += kDigits[(bits >> 12) & 63];
            text += at + 1 < bytes.size() ? kDigits[(bits >> 6) & 63] : '=';
            text += at + 2 < bytes.size() ? kDigits[bits & 63] : '=';
        }
        return text;
    }
};

template <typename T>
std::string BytesOf(const std::vector<T>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(T));
}

// A camera node "Cam" moved from (0, 0, 0) to (1, 0, 0) over one second by a LINEAR translation:
// accessor 0 the times, accessor 1 the values, sampler 0 and channel 0.
inline RawGltf CameraShot() {
    RawGltf shot;
    shot.json = {{"asset", {{"version", "2.0"}}},
                 {"scene", 0},
                 {"scenes", nlohmann::json::array({{{"nodes", nlohmann::json::array({0})}}})},
                 {"nodes", nlohmann::json::array({{{"name", "Cam"}, {"camera", 0}}})},
                 {"cameras", nlohmann::json::array({{{"type", "perspective"},
                                                     {"perspective", {{"yfov", 0.8}, {"znear", 0.1}}}}})},
                 {"buffers", nlohmann::json::array({{{"byteLength", 0}}})},
                 {"bufferViews", nlohmann::json::array()},
                 {"accessors", nlohmann::json::array()}};
    const int times =
        shot.AddAccessor(BytesOf(std::vector<float>{0, 1}), TINYGLTF_COMPONENT_TYPE_FLOAT, "SCALAR", 2);
    shot.json["accessors"][static_cast<size_t>(times)]["min"] = nlohmann::json::array({0.0});
    shot.json["accessors"][static_cast<size_t>(times)]["max"] = nlohmann::json::array({1.0});
    const int values = shot.AddAccessor(BytesOf(std::vector<float>{0, 0, 0, 1, 0, 0}),
                                        TINYGLTF_COMPONENT_TYPE_FLOAT, "VEC3", 2);
    shot.json["animations"] = nlohmann::json::array(
        {{{"name", "move"},
          {"samplers",
           nlohmann::json::array({{{"input", times}, {"output", values}, {"interpolation", "LINEAR"}}})},
          {"channels",
           nlohmann::json::array({{{"sampler", 0}, {"target", {{"node", 0}, {"path", "translation"}}}}})}}});
    return shot;
}

// A 1 x 1 PNG, as an exporter embeds a texture's image.
inline const std::string kOnePixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01\x08\x02"
    "\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\x00\x00\x03\x01\x01"
    "\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    69);

// A material whose base colour is a texture of this image: `image` is the image's JSON (its
// bufferView or uri and its mimeType).
inline void AddTexture(RawGltf* shot, const nlohmann::json& image) {
    shot->json["images"].push_back(image);
    shot->json["samplers"] = nlohmann::json::array({{{"magFilter", 9729}, {"minFilter", 9987}}});
    shot->json["textures"].push_back({{"sampler", 0}, {"source", shot->json["images"].size() - 1}});
    shot->json["materials"].push_back(
        {{"name", "Painted"},
         {"pbrMetallicRoughness", {{"baseColorTexture", {{"index", shot->json["textures"].size() - 1}}}}}});
}

// The same image embedded as an exporter of a .glb does: in a buffer view of the one buffer.
inline void AddTextureInBufferView(RawGltf* shot) {
    shot->bin.append((4 - shot->bin.size() % 4) % 4, '\0');
    shot->json["bufferViews"].push_back(
        {{"buffer", 0}, {"byteOffset", shot->bin.size()}, {"byteLength", kOnePixelPng.size()}});
    shot->bin += kOnePixelPng;
    shot->json["buffers"][0]["byteLength"] = shot->bin.size();
    AddTexture(shot, {{"bufferView", shot->json["bufferViews"].size() - 1}, {"mimeType", "image/png"}});
}

}  // namespace gltf_test
