/*
 * Builds a scene's JSON by appending to one string, so key order, line breaks and the alignment of
 * matrices are decided here, while nlohmann::json only quotes strings and prints a few numbers.
 * SceneText walks the scene once and hands matrices, motion and strings to the helpers. Empty or
 * absent parts are mostly left out, which makes the placing of commas the main thing to keep
 * right.
 */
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

std::string ElementText(float value) {
    // JSON's "-0" is the integer zero to a reader; "-0.0" keeps the sign of a negative zero.
    return value == 0.0f && std::signbit(value) ? "-0.0" : FloatText(value);
}

// A matrix in row order, one row a line, the rows lined up under the first at `indent`.
std::string MatrixText(const Matrix16& matrix, size_t indent) {
    std::string text = "[";
    for (size_t index = 0; index < matrix.size(); ++index) {
        // Entries 4, 8 and 12 open a new row, the rest follow on the same line. `indent` must be
        // the column just after the opening bracket, or the rows stand askew.
        text += index == 0 ? "" : index % 4 == 0 ? ",\n" + std::string(indent, ' ') : ", ";
        text += ElementText(matrix[index]);
    }
    return text + "]";
}

// A matrix of a motion's key on one line, its rows apart by two spaces: a key a line.
std::string KeyMatrixText(const Matrix16& matrix) {
    std::string text = "[";
    for (size_t index = 0; index < matrix.size(); ++index) {
        text += index == 0 ? "" : index % 4 == 0 ? ",  " : ", ";
        text += ElementText(matrix[index]);
    }
    return text + "]";
}

// The motion's keys, one a line, lined up under the first at `indent`.
std::string MotionText(const records::SceneMotion& motion, size_t indent) {
    const std::string keyIndent(indent, ' ');
    // The rate is written whatever else is there, so both lists below can begin with a comma.
    std::string text = "\"motion\": {\"rate\": " + json(motion.rate).dump();
    if (!motion.world.empty()) {
        text += ",\n" + keyIndent + "\"world\": [";
        for (size_t key = 0; key < motion.world.size(); ++key) {
            text +=
                (key == 0 ? "" : ",\n" + keyIndent + std::string(10, ' ')) + KeyMatrixText(motion.world[key]);
        }
        text += "]";
    }
    // The outer list runs over keys and the inner one over bones: two keys of three bones give two
    // lines of three matrices each.
    if (!motion.bones.empty()) {
        text += ",\n" + keyIndent + "\"bones\": [";
        for (size_t key = 0; key < motion.bones.size(); ++key) {
            text += (key == 0 ? "[" : ",\n" + keyIndent + std::string(10, ' ') + "[");
            for (size_t bone = 0; bone < motion.bones[key].size(); ++bone) {
                text += (bone == 0 ? "" : ", ") + KeyMatrixText(motion.bones[key][bone]);
            }
            text += "]";
        }
        text += "]";
    }
    return text + "}";
}

// Invalid UTF-8 is replaced with U+FFFD, where the default handler would throw; valid non-ASCII
// text stays unescaped.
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
    // Leaving the default out loses nothing only while the reader falls back on the same default
    // as Scene.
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
    // The model's keys line up under the first; a part in motion is written there alone.
    const std::string keyIndent(12, ' ');
    // A motion without world keys leaves the still world matrix in place, and likewise for the
    // bones.
    const bool worldMoves = scene.motion && !scene.motion->world.empty();
    const bool bonesMove = scene.motion && !scene.motion->bones.empty();
    text += "  \"model\": {";
    bool first = true;
    // Any part may turn out to be the first, so each calls this before its text. The model never
    // ends up empty: the world is skipped only when there is a motion, which is then written.
    const auto next = [&text, &first, &keyIndent]() {
        text += first ? "" : ",\n" + keyIndent;
        first = false;
    };
    if (!worldMoves) {
        next();
        // 22 is the 12 columns up to the model's first key, 9 for the key "world" with its colon
        // and space, and 1 for the bracket.
        text += "\"world\": " + MatrixText(scene.world, 22);
    }
    if (!scene.bones.empty() && !bonesMove) {
        next();
        text += "\"bones\": [";
        for (size_t index = 0; index < scene.bones.size(); ++index) {
            text += (index == 0 ? "" : ",\n" + std::string(22, ' ')) + MatrixText(scene.bones[index], 23);
        }
        text += "]";
    }
    if (!scene.locators.empty()) {
        next();
        text += "\"locators\": [";
        for (size_t index = 0; index < scene.locators.size(); ++index) {
            const SceneLocator& locator = scene.locators[index];
            text += (index == 0 ? "" : ",\n" + std::string(25, ' ')) +
                    "{\"name\": " + QuotedText(locator.name) + ", \"bone\": " + std::to_string(locator.bone) +
                    ",\n                           \"local\": " + MatrixText(locator.local, 37) + "}";
        }
        text += "]";
    }
    if (scene.motion) {
        next();
        text += MotionText(*scene.motion, 23);
    }
    text += "}";
    // Parts after the model bring their own leading comma, while those before it end with one, so
    // a new optional part must follow the rule of its side.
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
    if (scene.yfov) {
        // nlohmann::json prints a NaN or an infinity as null.
        text += ",\n  \"yfov\": " + json(*scene.yfov).dump();
    }
    return text + "\n}\n";
}

}  // namespace tools
