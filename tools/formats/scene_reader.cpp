#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "tools/formats/json_key_lines.h"
#include "tools/formats/scene_file.h"
#include "tools/text/float_text.h"

namespace tools {

namespace {

using nlohmann::json;
using records::kMostSceneFrames;
using records::Matrix16;
using records::Scene;
using records::SceneLocator;

class SceneReader {
public:
    SceneReader(const std::string& text, std::string* error) : text_(text), error_(error) {}

    bool Fail(const std::string& key, const std::string& problem) {
        const size_t line = lines_ ? lines_->LineOf(key) : 0;
        *error_ = "key \"" + key + "\"" +
                  (line != 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ": " + problem;
        return false;
    }

    bool ReadMatrix(const json& value, const std::string& key, Matrix16* matrix) {
        if (!value.is_array() || value.size() != 16) {
            return Fail(key, "expected an array of 16 numbers in row order");
        }
        for (size_t index = 0; index < 16; ++index) {
            if (!value[index].is_number()) {
                return Fail(key, "element " + std::to_string(index) + " is not a number");
            }
            const double number = value[index].get<double>();
            if (!RoundsToFiniteFloat(number)) {
                return Fail(key, "element " + std::to_string(index) + " does not fit a 32-bit float");
            }
            (*matrix)[index] = static_cast<float>(number);
        }
        return true;
    }

    bool ReadCount(const json& value, const std::string& key, uint64_t most, uint32_t* out) {
        if (!value.is_number_integer() ||
            (value.is_number_integer() && !value.is_number_unsigned() && value.get<int64_t>() < 0)) {
            return Fail(key, "expected a whole number from 0 to " + std::to_string(most));
        }
        const uint64_t number = value.get<uint64_t>();
        if (number > most) {
            return Fail(key, "expected a whole number from 0 to " + std::to_string(most));
        }
        *out = static_cast<uint32_t>(number);
        return true;
    }

    bool ReadModel(const json& model, Scene* scene) {
        if (!model.is_object()) {
            return Fail("model", "expected an object");
        }
        for (auto item = model.begin(); item != model.end(); ++item) {
            const std::string key = "model." + item.key();
            if (item.key() == "world") {
                if (!ReadMatrix(item.value(), key, &scene->world)) {
                    return false;
                }
            } else if (item.key() == "bones") {
                if (!item.value().is_array()) {
                    return Fail(key, "expected an array of matrices");
                }
                scene->bones.clear();
                for (size_t index = 0; index < item.value().size(); ++index) {
                    Matrix16 bone;
                    if (!ReadMatrix(item.value()[index], key + "[" + std::to_string(index) + "]", &bone)) {
                        return false;
                    }
                    scene->bones.push_back(bone);
                }
            } else if (item.key() == "locators") {
                if (!ReadLocators(item.value(), key, scene)) {
                    return false;
                }
            } else {
                return Fail(key, "unknown key; expected world, bones or locators");
            }
        }
        return true;
    }

    bool ReadLocators(const json& list, const std::string& key, Scene* scene) {
        if (!list.is_array()) {
            return Fail(key, "expected an array of locators");
        }
        scene->locators.clear();
        for (size_t index = 0; index < list.size(); ++index) {
            const json& entry = list[index];
            const std::string at = key + "[" + std::to_string(index) + "]";
            if (!entry.is_object()) {
                return Fail(at, "expected an object with name, bone and local");
            }
            SceneLocator locator;
            for (auto item = entry.begin(); item != entry.end(); ++item) {
                const std::string field = at + "." + item.key();
                if (item.key() == "name") {
                    if (!item.value().is_string()) {
                        return Fail(field, "expected a text");
                    }
                    locator.name = item.value().get<std::string>();
                } else if (item.key() == "bone") {
                    uint32_t bone = 0;
                    if (!ReadCount(item.value(), field, 1000000, &bone)) {
                        return false;
                    }
                    locator.bone = static_cast<int32_t>(bone);
                } else if (item.key() == "local") {
                    if (!ReadMatrix(item.value(), field, &locator.local)) {
                        return false;
                    }
                } else {
                    return Fail(field, "unknown key; expected name, bone or local");
                }
            }
            if (locator.name.empty()) {
                return Fail(at, "a locator needs a name");
            }
            scene->locators.push_back(locator);
        }
        return true;
    }

    bool ReadGltfSource(const json& value, const std::string& key, Scene* scene) {
        if (!value.is_object()) {
            return Fail(key, "expected an object with file, camera, follow and animation");
        }
        records::GltfSource source;
        for (auto item = value.begin(); item != value.end(); ++item) {
            const std::string field = key + "." + item.key();
            std::string* text = item.key() == "file"        ? &source.file
                                : item.key() == "camera"    ? &source.camera
                                : item.key() == "follow"    ? &source.follow
                                : item.key() == "animation" ? &source.animation
                                                            : nullptr;
            if (text == nullptr) {
                return Fail(field, "unknown key; expected file, camera, follow or animation");
            }
            if (!item.value().is_string()) {
                return Fail(field, "expected a text");
            }
            *text = item.value().get<std::string>();
        }
        if (source.file.empty() || source.camera.empty()) {
            return Fail(key, "needs a file and a camera");
        }
        scene->fromGltf = source;
        return true;
    }

    bool Read(Scene* scene) {
        json root;
        try {
            root = json::parse(text_);
        } catch (const json::exception& problem) {
            // A syntax error, or a number too large for any type.
            *error_ = std::string("not valid JSON: ") + problem.what();
            return false;
        }
        if (!root.is_object()) {
            *error_ = "a scene is a JSON object";
            return false;
        }
        lines_.emplace(text_);
        if (!lines_->duplicate().empty()) {
            *error_ = "key \"" + lines_->duplicate() + "\" (line " + std::to_string(lines_->duplicateLine()) +
                      "): given twice; each key may stand once";
            return false;
        }
        for (auto item = root.begin(); item != root.end(); ++item) {
            const std::string& key = item.key();
            const json& value = item.value();
            if (key == "track") {
                if (!value.is_string()) {
                    return Fail(key, "expected a text");
                }
                scene->track = value.get<std::string>();
            } else if (key == "frames") {
                if (!ReadCount(value, key, kMostSceneFrames, &scene->frames)) {
                    return false;
                }
            } else if (key == "frame_ms") {
                if (!ReadCount(value, key, 0xFFFFFFFFu, &scene->frameMs)) {
                    return false;
                }
            } else if (key == "act_type") {
                if (value.is_null()) {
                    scene->actType.reset();
                } else if (value.is_string()) {
                    scene->actType = value.get<std::string>();
                } else {
                    return Fail(key, "expected a text or null");
                }
            } else if (key == "realize") {
                if (!value.is_boolean()) {
                    return Fail(key, "expected true or false");
                }
                scene->realize = value.get<bool>();
            } else if (key == "services") {
                if (!value.is_object()) {
                    return Fail(key, "expected an object of service names and true or false");
                }
                for (auto service = value.begin(); service != value.end(); ++service) {
                    if (!service.value().is_boolean()) {
                        return Fail(key + "." + service.key(), "expected true or false");
                    }
                    scene->services[service.key()] = service.value().get<bool>();
                }
            } else if (key == "model") {
                if (!ReadModel(value, scene)) {
                    return false;
                }
            } else if (key == "from_gltf") {
                if (!ReadGltfSource(value, key, scene)) {
                    return false;
                }
            } else {
                return Fail(
                    key,
                    "unknown key; expected track, frames, frame_ms, act_type, realize, services, model "
                    "or from_gltf");
            }
        }
        return true;
    }

private:
    const std::string& text_;
    std::string* error_;
    std::optional<JsonKeyLines> lines_;
};

}  // namespace

bool ParseScene(const std::string& text, Scene* scene, std::string* error) {
    SceneReader reader(text, error);
    return reader.Read(scene);
}

}  // namespace tools
