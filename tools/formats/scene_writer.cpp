#include <cmath>
#include <nlohmann/json.hpp>

#include "tools/formats/scene_file.h"
#include "tools/text/float_text.h"

namespace tools {

using nlohmann::json;
using records::Matrix16;
using records::Scene;
using records::SceneLocator;

namespace {

// A matrix in row order, one row a line, the rows lined up under the first at `indent`.
std::string MatrixText(const Matrix16& matrix, size_t indent) {
    std::string text = "[";
    for (size_t index = 0; index < matrix.size(); ++index) {
        text += index == 0 ? "" : index % 4 == 0 ? ",\n" + std::string(indent, ' ') : ", ";
        // JSON's "-0" is the integer zero to a reader; "-0.0" keeps the sign of a negative zero.
        text += matrix[index] == 0.0f && std::signbit(matrix[index]) ? "-0.0" : FloatText(matrix[index]);
    }
    return text + "]";
}

std::string QuotedText(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::string SceneText(const Scene& scene) {
    const Scene defaults;
    std::string text = "{\n  \"track\": " + QuotedText(scene.track) +
                       ",\n  \"frames\": " + std::to_string(scene.frames) +
                       ",\n  \"frame_ms\": " + std::to_string(scene.frameMs) + ",\n";
    if (scene.actType) {
        text += "  \"act_type\": " + QuotedText(*scene.actType) + ",\n";
    }
    if (scene.realize != defaults.realize) {
        text += std::string("  \"realize\": ") + (scene.realize ? "true" : "false") + ",\n";
    }
    if (!scene.services.empty()) {
        text += "  \"services\": {";
        for (auto service = scene.services.begin(); service != scene.services.end(); ++service) {
            text += (service == scene.services.begin() ? "" : ", ") + QuotedText(service->first) + ": " +
                    (service->second ? "true" : "false");
        }
        text += "},\n";
    }
    // The model's keys line up under "world".
    const std::string keyIndent(12, ' ');
    text += "  \"model\": {\"world\": " + MatrixText(scene.world, 22);
    if (!scene.bones.empty()) {
        text += ",\n" + keyIndent + "\"bones\": [";
        for (size_t index = 0; index < scene.bones.size(); ++index) {
            text += (index == 0 ? "" : ",\n" + std::string(22, ' ')) + MatrixText(scene.bones[index], 23);
        }
        text += "]";
    }
    if (!scene.locators.empty()) {
        text += ",\n" + keyIndent + "\"locators\": [";
        for (size_t index = 0; index < scene.locators.size(); ++index) {
            const SceneLocator& locator = scene.locators[index];
            text += (index == 0 ? "" : ",\n" + std::string(25, ' ')) +
                    "{\"name\": " + QuotedText(locator.name) + ", \"bone\": " + std::to_string(locator.bone) +
                    ",\n                           \"local\": " + MatrixText(locator.local, 37) + "}";
        }
        text += "]";
    }
    text += "}";
    if (scene.fromGltf) {
        const records::GltfSource& source = *scene.fromGltf;
        text += ",\n  \"from_gltf\": {\"file\": " + QuotedText(source.file) +
                ", \"camera\": " + QuotedText(source.camera);
        if (!source.follow.empty()) {
            text += ", \"follow\": " + QuotedText(source.follow);
        }
        if (!source.animation.empty()) {
            text += ", \"animation\": " + QuotedText(source.animation);
        }
        text += "}";
    }
    return text + "\n}\n";
}

}  // namespace tools
