/*
 * Turns the JSON text of a scene into a Scene, checking each value before it is used. ParseRoot
 * parses the text, builds the index of key lines and refuses repeated keys; ReadMember then sends
 * each top-level key to the reader for its kind of value. The readers pass down the path of the
 * value they are at, such as "model.bones[1]", and Fail turns that path into a message with a line
 * number. A false return travels straight up, so the first problem ends the reading and is the one
 * reported. Keys that are left out keep what the Scene already held.
 */
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>

#include "rules/matrix.h"
#include "rules/motion.h"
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
using records::SceneMotion;

// Serves one text: `lines_` belongs to the text given to the constructor.
class SceneReader {
public:
    SceneReader(const std::string& text, std::string* error) : text_(text), error_(error) {}

    // Returns false so that a reader can report and leave in one statement. The line is left out
    // when `lines_` is not built yet or knows neither the path nor anything around it.
    bool Fail(const std::string& key, const std::string& problem) {
        const size_t line = lines_ ? lines_->LineOf(key) : 0;
        *error_ = "key \"" + key + "\"" +
                  (line != 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ": " + problem;
        return false;
    }

    // Writes into `matrix` as it goes, so a bad element leaves the ones before it replaced.
    bool ReadMatrix(const json& value, const std::string& key, Matrix16* matrix) {
        if (!value.is_array() || value.size() != 16) {
            return Fail(key, "expected an array of 16 numbers in row order");
        }
        for (size_t index = 0; index < 16; ++index) {
            if (!value[index].is_number()) {
                // The element's number goes into the message, not the key: the line index holds no
                // entries for the values of a matrix.
                return Fail(key, "element " + std::to_string(index) + " is not a number");
            }
            const double number = value[index].get<double>();
            // Tested as a double, before the narrowing: 3.5e38 is refused here instead of becoming
            // an infinity.
            if (!RoundsToFiniteFloat(number)) {
                return Fail(key, "element " + std::to_string(index) + " does not fit a 32-bit float");
            }
            (*matrix)[index] = static_cast<float>(number);
        }
        return true;
    }

    // `most` must fit 32 bits, since the result is narrowed after that one comparison.
    bool ReadCount(const json& value, const std::string& key, uint64_t most, uint32_t* out) {
        // A number with a fraction or exponent, even 5.0, is not an integer to the parser, nor is
        // one past 64 bits. The sign is tested on signed values alone: -3 is refused, while -0 is
        // stored as a signed zero and passes.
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
        // The keys come sorted by name, so "motion" is read before "world"; the check for a part
        // given both ways therefore waits until the loop is done.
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
                // The list replaces the bones the scene had, and an empty array leaves none; a
                // motion's bone keys, in contrast, may not be empty.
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
            } else if (item.key() == "motion") {
                if (!ReadMotion(item.value(), key, scene)) {
                    return false;
                }
            } else {
                return Fail(key, "unknown key; expected world, bones, locators or motion");
            }
        }
        // One part of the model is either still or moving: a second, still copy would only be
        // the first key again, or a pose the model never takes.
        if (scene->motion) {
            for (const char* part : {"world", "bones"}) {
                const bool moving = std::string(part) == "world" ? !scene->motion->world.empty()
                                                                 : !scene->motion->bones.empty();
                // Asks the JSON and not the scene, because scene->world holds a matrix whether or
                // not the text gave one.
                if (moving && model.contains(part)) {
                    return Fail(std::string("model.") + part,
                                std::string("also given as model.motion.") + part +
                                    "; a part of the model is still or in motion, "
                                    "not both");
                }
            }
        }
        return true;
    }

    // A motion's keys: into `world` one matrix a key, or into `bones` an array of matrices a key.
    bool ReadMatrixKeys(const json& value, const std::string& key, std::vector<Matrix16>* world,
                        std::vector<std::vector<Matrix16>>* bones) {
        // Exactly one of `world` and `bones` is not null, and it picks both the form of a key and
        // the wording of the errors. An empty array is refused, so ReadMotion can take an empty
        // list to mean that the key was not given.
        if (!value.is_array() || value.empty()) {
            return Fail(key, world != nullptr ? "expected an array of keys, each a matrix of 16 numbers"
                                              : "expected an array of keys, each an array of bone matrices");
        }
        for (size_t index = 0; index < value.size(); ++index) {
            const std::string at = key + "[" + std::to_string(index) + "]";
            if (world != nullptr) {
                // The matrix is added first and then filled in place. A failure leaves it half
                // read, but the list belongs to ReadMotion's local motion, which is dropped.
                world->emplace_back();
                if (!ReadMatrix(value[index], at, &world->back())) {
                    return false;
                }
                continue;
            }
            const json& matrices = value[index];
            // A matrix standing for a key is a skeleton of one bone written without its array.
            if (!matrices.is_array() || matrices.empty() || !matrices.front().is_array()) {
                // Without this test, 16 bare numbers would be taken for 16 bones and the complaint
                // would be about the first number.
                return Fail(at, "expected an array of bone matrices");
            }
            // Key 0 sets the count for the rest: with 2, 2 and 3 bones, the key at [2] fails with
            // "3 bones; key 0 has 2".
            if (!bones->empty() && matrices.size() != bones->front().size()) {
                return Fail(at, std::to_string(matrices.size()) + " bones; key 0 has " +
                                    std::to_string(bones->front().size()) + ", and every key has as many");
            }
            bones->emplace_back(matrices.size());
            for (size_t bone = 0; bone < matrices.size(); ++bone) {
                if (!ReadMatrix(matrices[bone], at + "[" + std::to_string(bone) + "]",
                                &bones->back()[bone])) {
                    return false;
                }
            }
        }
        return true;
    }

    // Fills a local motion and hands it over once it has passed every check, so a bad one leaves
    // the scene's motion as it was. A good one replaces it whole.
    bool ReadMotion(const json& value, const std::string& key, Scene* scene) {
        if (!value.is_object()) {
            return Fail(key, "expected an object with rate and world or bones keys");
        }
        SceneMotion motion;
        // Set only when the text gives a rate, so a value already in motion.rate cannot pass for
        // one.
        bool rated = false;
        for (auto item = value.begin(); item != value.end(); ++item) {
            const std::string field = key + "." + item.key();
            if (item.key() == "rate") {
                if (!item.value().is_number() || !IsMotionRate(item.value().get<double>())) {
                    return Fail(field, "expected keys a second, a number from 0.001 to 1000000");
                }
                motion.rate = item.value().get<double>();
                rated = true;
            } else if (item.key() == "world") {
                if (!ReadMatrixKeys(item.value(), field, &motion.world, nullptr)) {
                    return false;
                }
            } else if (item.key() == "bones") {
                if (!ReadMatrixKeys(item.value(), field, nullptr, &motion.bones)) {
                    return false;
                }
            } else {
                return Fail(field, "unknown key; expected rate, world or bones");
            }
        }
        if (!rated) {
            return Fail(key, "needs a rate: keys a second");
        }
        if (motion.world.empty() && motion.bones.empty()) {
            return Fail(key, "needs world or bones keys");
        }
        // Compared only when both are given, since either may stand alone. Three world keys with
        // two bones keys fail, because one key index has to serve both.
        if (!motion.world.empty() && !motion.bones.empty() && motion.world.size() != motion.bones.size()) {
            return Fail(key + ".bones", std::to_string(motion.bones.size()) + " keys; " + key +
                                            ".world has " + std::to_string(motion.world.size()) +
                                            ", and a key holds both");
        }
        scene->motion = std::move(motion);
        return true;
    }

    bool ReadLocators(const json& list, const std::string& key, Scene* scene) {
        if (!list.is_array()) {
            return Fail(key, "expected an array of locators");
        }
        // The list replaces the scene's locators and is not merged with them by name.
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
                    // The limit keeps the cast to int32_t exact. It does not depend on how many
                    // bones the scene has.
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
            // Tested after all the entry's keys, as the name may be missing altogether; an empty
            // text fails the same way. The bone and the local matrix may be left out.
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
            // Picks the field the key fills; null marks an unknown key. All four hold texts, so
            // one type check below serves them.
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
        // The follow and animation texts may be missing or empty, the other two may not. The scene
        // gets the source only after this test.
        if (source.file.empty() || source.camera.empty()) {
            return Fail(key, "needs a file and a camera");
        }
        scene->fromGltf = source;
        return true;
    }

    // nlohmann::json keeps the keys of an object sorted, so they are read by name and not in the
    // order of the text. When both "track" and "act_type" are bad, the message is about
    // "act_type", wherever it stands.
    bool Read(Scene* scene) {
        json root;
        if (!ParseRoot(&root)) {
            return false;
        }
        for (auto item = root.begin(); item != root.end(); ++item) {
            if (!ReadMember(item.key(), item.value(), scene)) {
                return false;
            }
        }
        return true;
    }

private:
    // The text as one JSON object whose keys each stand once.
    bool ParseRoot(json* root) {
        // The only place that catches the library's exceptions, so the readers ask for a value's
        // type before they take it.
        try {
            *root = json::parse(text_);
        } catch (const json::exception& problem) {
            // A syntax error, or a number too large for any type.
            *error_ = std::string("not valid JSON: ") + problem.what();
            return false;
        }
        if (!root->is_object()) {
            *error_ = "a scene is a JSON object";
            return false;
        }
        // Built only now, because JsonKeyLines expects text that has already parsed. From here on
        // Fail can name lines.
        lines_.emplace(text_);
        if (!lines_->duplicate().empty()) {
            *error_ = "key \"" + lines_->duplicate() + "\" (line " + std::to_string(lines_->duplicateLine()) +
                      "): given twice; each key may stand once";
            return false;
        }
        return true;
    }

    // Sets one member of the scene. The simple kinds are checked and stored here, the others have
    // a reader of their own, and a name that matches none is an error, so a misspelt key does not
    // pass unnoticed.
    bool ReadMember(const std::string& key, const json& value, Scene* scene) {
        if (key == "track") {
            if (!value.is_string()) {
                return Fail(key, "expected a text");
            }
            scene->track = value.get<std::string>();
            return true;
        }
        if (key == "frames") {
            return ReadCount(value, key, kMostSceneFrames, &scene->frames);
        }
        // The whole range of 32 bits is allowed, zero included.
        if (key == "frame_ms") {
            return ReadCount(value, key, 0xFFFFFFFFu, &scene->frameMs);
        }
        if (key == "act_type") {
            // A null clears an act type the scene already had, which leaving the key out does not
            // do; an empty text is stored as a text.
            if (value.is_null()) {
                scene->actType.reset();
            } else if (value.is_string()) {
                scene->actType = value.get<std::string>();
            } else {
                return Fail(key, "expected a text or null");
            }
            return true;
        }
        if (key == "realize") {
            if (!value.is_boolean()) {
                return Fail(key, "expected true or false");
            }
            scene->realize = value.get<bool>();
            return true;
        }
        if (key == "services") {
            return ReadServices(value, key, scene);
        }
        if (key == "model") {
            return ReadModel(value, scene);
        }
        if (key == "from_gltf") {
            return ReadGltfSource(value, key, scene);
        }
        if (key == "yfov") {
            // A lens at or past pi sees behind itself; glTF asks the same of its yfov.
            if (!value.is_number() || !std::isfinite(value.get<double>()) || value.get<double>() <= 0 ||
                value.get<double>() >= kPiDouble) {
                // Zero and pi themselves are refused, since both bounds are exclusive: 3.14 passes
                // and 3.15 does not.
                return Fail(key, "expected the vertical field of view in radians, above 0 and below pi");
            }
            scene->yfov = value.get<double>();
            return true;
        }
        return Fail(key,
                    "unknown key; expected track, frames, frame_ms, act_type, realize, services, model, "
                    "from_gltf or yfov");
    }

    // Sets the named services one by one and leaves the scene's other entries alone, unlike the
    // lists of bones and locators. Names are not checked, so one that is not in the map yet is
    // added to it.
    bool ReadServices(const json& value, const std::string& key, Scene* scene) {
        if (!value.is_object()) {
            return Fail(key, "expected an object of service names and true or false");
        }
        for (auto service = value.begin(); service != value.end(); ++service) {
            if (!service.value().is_boolean()) {
                return Fail(key + "." + service.key(), "expected true or false");
            }
            scene->services[service.key()] = service.value().get<bool>();
        }
        return true;
    }

    // A reference, so the text must outlive the reader; ParseScene keeps both within one call.
    const std::string& text_;
    std::string* error_;
    // Empty until ParseRoot has a valid object, which is why Fail tests it before asking for a
    // line.
    std::optional<JsonKeyLines> lines_;
};

}  // namespace

// On success `error` is left untouched, so the result, not an empty message, tells whether the
// text was good.
bool ParseScene(const std::string& text, Scene* scene, std::string* error) {
    SceneReader reader(text, error);
    return reader.Read(scene);
}

}  // namespace tools
