/*
 * Reads a scene's JSON text into a Scene and writes a Scene back in a fixed layout. ReadSceneFile
 * loads the file and hands its text to ParseScene, where a SceneReader parses it with json and
 * then has KeyLines scan the same text for what json does not keep: line numbers and repeated
 * keys. The first fault ends the reading: its message goes to *error and false is passed straight
 * up. The Scene is filled along the way, so a failed read can leave it partly changed. SceneText
 * goes the other way and leaves out optional parts that are empty.
 */
#include "tools/scene_file.h"

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "tools/float_text.h"
#include "tools/input_file.h"

namespace tools {

namespace {

using nlohmann::json;
using records::kMostSceneFrames;
using records::Matrix16;
using records::Scene;
using records::SceneLocator;

// Where each key and array element of a JSON text stands, by its path ("model.bones[1]"), and
// the first key given twice in one object. The text is valid JSON: nlohmann/json read it first.
class KeyLines {
public:
    // Walks the text once with a stack of the open objects and arrays. In {"model": {"bones":
    // [[1], [2]]}} the object after "model" takes the path "model", its array "model.bones", and
    // the comma between the inner arrays moves the index to 1, so the second one is noted as
    // "model.bones[1]".
    explicit KeyLines(const std::string& text) {
        // An open object or array. `index` counts the elements of an array; `keys` and `expectKey`
        // matter for objects alone, where `expectKey` tells a key from a text value.
        struct Level {
            bool object;
            std::string path;
            size_t index = 0;
            std::set<std::string> keys;
            bool expectKey = true;
        };
        std::vector<Level> levels;
        size_t line = 1;
        // Marks the start of a value inside the innermost array.
        auto valueStarts = [&]() {
            if (!levels.empty() && !levels.back().object) {
                Level& level = levels.back();
                // emplace keeps the first line noted for a path, so a later call with the same
                // path changes nothing.
                lines_.emplace(level.path + "[" + std::to_string(level.index) + "]", line);
            }
        };
        // The path of an object or array about to open: the last key read if it stands in an
        // object, the element's index if it stands in an array, and empty for the root.
        auto childPath = [&]() -> std::string {
            if (levels.empty()) {
                return std::string();
            }
            Level& level = levels.back();
            return level.object ? currentKeyPath_ : level.path + "[" + std::to_string(level.index) + "]";
        };
        for (size_t at = 0; at < text.size(); ++at) {
            const char c = text[at];
            if (c == '\n') {
                ++line;
            } else if (c == '"') {
                size_t end = at + 1;
                while (end < text.size() && text[end] != '"') {
                    // A backslash takes the next character with it, so the quote in \" does not
                    // end the text.
                    end += text[end] == '\\' ? 2 : 1;
                }
                if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                    Level& level = levels.back();
                    std::string key;
                    try {
                        key = nlohmann::json::parse(text.substr(at, end + 1 - at)).get<std::string>();
                    } catch (const nlohmann::json::exception&) {
                        key = text.substr(at + 1, end - at - 1);
                    }
                    currentKeyPath_ = level.path.empty() ? key : level.path + "." + key;
                    // The set belongs to one object, so "name" in two locators is no repeat. Only
                    // the first repeat is kept.
                    if (!level.keys.insert(key).second && duplicate_.empty()) {
                        duplicate_ = currentKeyPath_;
                        duplicateLine_ = line;
                    }
                    lines_.emplace(currentKeyPath_, line);
                    // Until the next comma a text in this object is a value, not a key.
                    level.expectKey = false;
                } else {
                    valueStarts();
                }
                // Jumps to the closing quote, so brackets, commas and colons inside a text are
                // never taken for structure.
                at = end;
            } else if (c == '{' || c == '[') {
                // The element is noted and its path worked out before the push, because both look
                // at the enclosing level on top of the stack.
                valueStarts();
                Level level;
                level.object = c == '{';
                level.path = childPath();
                levels.push_back(level);
            } else if (c == '}' || c == ']') {
                if (!levels.empty()) {
                    levels.pop_back();
                }
                if (!levels.empty() && levels.back().object) {
                    currentKeyPath_ = levels.back().path;
                }
            } else if (c == ',') {
                if (!levels.empty()) {
                    Level& level = levels.back();
                    // A comma moves an array on to its next element, and makes an object expect a
                    // key again.
                    level.index += level.object ? 0 : 1;
                    level.expectKey = level.object;
                }
            } else if (c != ':' && c != ' ' && c != '\t' && c != '\r') {
                // The first character of a number, true, false or null.
                const bool startsValue =
                    at == 0 || std::string(",[: \t\r\n").find(text[at - 1]) != std::string::npos;
                // Later characters of the same value are passed over: in -12.5 only the minus sign
                // follows a separator.
                if (startsValue) {
                    valueStarts();
                }
            }
        }
    }

    // The line of `path`, or of the nearest enclosing key or element; 0 when none is known.
    size_t LineOf(std::string path) const {
        // Cuts the last part off until a path is known: "model.bones[1].x" falls back to
        // "model.bones[1]", then to "model.bones", then to "model".
        while (!path.empty()) {
            const auto found = lines_.find(path);
            if (found != lines_.end()) {
                return found->second;
            }
            const size_t cut = path.find_last_of(".[");
            path = cut == std::string::npos ? std::string() : path.substr(0, cut);
        }
        return 0;
    }
    const std::string& duplicate() const { return duplicate_; }
    size_t duplicateLine() const { return duplicateLine_; }

private:
    // Path to line, counted from 1. For a repeated key this is the line of its first appearance.
    std::map<std::string, size_t> lines_;
    // The full path of the key read last, which an object or array opened as its value takes over.
    std::string currentKeyPath_;
    std::string duplicate_;
    // The line where the repeated key stands the second time.
    size_t duplicateLine_ = 0;
};

// Checks the parsed values and copies them into a Scene. The methods pass each value's path along
// as `key`, in the form KeyLines uses, so that Fail can look up its line. It holds the text by
// reference and the error by pointer, so both must outlive it.
class SceneReader {
public:
    SceneReader(const std::string& text, std::string* error) : text_(text), error_(error) {}

    // Returns false in every case, so a check can report and leave in one statement. The line is
    // left out when it is not known.
    bool Fail(const std::string& key, const std::string& problem) {
        const size_t line = lines_ ? lines_->LineOf(key) : 0;
        *error_ = "key \"" + key + "\"" +
                  (line != 0 ? " (line " + std::to_string(line) + ")" : std::string()) + ": " + problem;
        return false;
    }

    // Elements are written as they are checked, so on failure the first ones may already be in
    // *matrix.
    bool ReadMatrix(const json& value, const std::string& key, Matrix16* matrix) {
        if (!value.is_array() || value.size() != 16) {
            return Fail(key, "expected an array of 16 numbers in row order");
        }
        for (size_t index = 0; index < 16; ++index) {
            if (!value[index].is_number()) {
                return Fail(key, "element " + std::to_string(index) + " is not a number");
            }
            const double number = value[index].get<double>();
            // Tested as a double before the cast, since a value beyond the float range has no
            // defined result there: 1e39 is refused, while 1e-50 passes and becomes 0.
            if (!std::isfinite(number) || std::fabs(number) > std::numeric_limits<float>::max()) {
                return Fail(key, "element " + std::to_string(index) + " does not fit a 32-bit float");
            }
            (*matrix)[index] = static_cast<float>(number);
        }
        return true;
    }

    // `most` must fit 32 bits, because the number is narrowed to uint32_t after the check.
    bool ReadCount(const json& value, const std::string& key, uint64_t most, uint32_t* out) {
        // json holds 2.0 as a floating-point number, so it is refused although its value is whole.
        // Negative numbers are stored as signed integers and get the same message as ones that are
        // too large.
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

    // Keys that are absent leave the Scene's own world, bones or locators as they were.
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
                // A given list replaces the bones already in the Scene; it does not add to them.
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
                // Unknown keys are an error, so a misspelt one is reported instead of being
                // silently ignored.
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
                    // The limit keeps the number well inside int32_t for the cast below. It is not
                    // compared with the number of bones in the model.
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
            // Checked after the loop, because a key that is absent is never visited there. A
            // missing bone or local is accepted and keeps SceneLocator's default.
            if (locator.name.empty()) {
                return Fail(at, "a locator needs a name");
            }
            scene->locators.push_back(locator);
        }
        return true;
    }

    // The order matters: json proves the text valid, KeyLines relies on that, and only then can
    // Fail name lines. The errors before that point are written without a key.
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
        // json keeps a single value for a repeated key, so the repeat can be seen only in the text
        // itself.
        if (!lines_->duplicate().empty()) {
            *error_ = "key \"" + lines_->duplicate() + "\" (line " + std::to_string(lines_->duplicateLine()) +
                      "): given twice; each key may stand once";
            return false;
        }
        // json objects are sorted by key, so of several faults the one reported is the first in
        // key order, not in the file: a bad "frames" comes before a bad "track".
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
                    // An explicit null clears an act type the Scene already had; leaving the key
                    // out keeps it.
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
                    // Any service name is taken. Entries are set one by one, so services already
                    // in the Scene and not named here stay.
                    scene->services[service.key()] = service.value().get<bool>();
                }
            } else if (key == "model") {
                if (!ReadModel(value, scene)) {
                    return false;
                }
            } else {
                return Fail(
                    key,
                    "unknown key; expected track, frames, frame_ms, act_type, realize, services or model");
            }
        }
        return true;
    }

private:
    const std::string& text_;
    std::string* error_;
    // Empty until the text has parsed; Fail then leaves the line out.
    std::optional<KeyLines> lines_;
};

}  // namespace

// Absent keys keep what *scene held, so pass a new Scene to get the defaults for them. *error is
// written only on failure.
bool ParseScene(const std::string& text, Scene* scene, std::string* error) {
    SceneReader reader(text, error);
    return reader.Read(scene);
}

// Puts the path in front of each message, including those from ParseScene. *scene is touched only
// once the file has been read.
bool ReadSceneFile(const std::string& path, Scene* scene, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    // The path is taken as UTF-8, whatever narrow encoding the platform uses.
    const fs::path file = fs::u8path(path);
    if (fs::is_directory(file, failure)) {
        *error = path + ": is a folder, not a scene file";
        return false;
    }
    // A FIFO or a device would hold the reader for ever, or never end.
    const fs::file_status status = fs::status(file, failure);
    // A path that does not exist, or whose status cannot be had, passes this test and is left to
    // the open below, which reports the reason.
    if (!failure && fs::exists(status) && !fs::is_regular_file(status)) {
        std::string reason;
        *error = path + ": is " + NotARegularFile(path, &reason) + ", not a scene file";
        return false;
    }
    // Binary mode keeps the bytes as they are on disk; KeyLines counts line feeds and skips
    // carriage returns, so both kinds of line ending give the same line numbers.
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        *error = path + ": cannot open: " + std::generic_category().message(errno);
        return false;
    }
    std::ostringstream text;
    // An empty file gives an empty text, which ParseScene then reports as not valid JSON.
    text << in.rdbuf();
    if (in.bad()) {
        *error = path + ": cannot read: " + std::generic_category().message(errno);
        return false;
    }
    std::string problem;
    if (!ParseScene(text.str(), scene, &problem)) {
        *error = path + ": " + problem;
        return false;
    }
    return true;
}

namespace {

// A matrix in row order, one row a line, the rows lined up under the first at `indent`.
std::string MatrixText(const Matrix16& matrix, size_t indent) {
    std::string text = "[";
    for (size_t index = 0; index < matrix.size(); ++index) {
        // Nothing before the first number, a new line before numbers 4, 8 and 12, and a comma with
        // a space before the others. `indent` is the column just after the opening bracket.
        text += index == 0 ? "" : index % 4 == 0 ? ",\n" + std::string(indent, ' ') : ", ";
        text += FloatText(matrix[index]);
    }
    return text + "]";
}

std::string QuotedText(const std::string& text) {
    return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

// The model always comes last, so each part before it can end with a comma whether or not the
// optional ones are written.
std::string SceneText(const Scene& scene) {
    const Scene defaults;
    std::string text = "{\n  \"track\": " + QuotedText(scene.track) +
                       ",\n  \"frames\": " + std::to_string(scene.frames) +
                       ",\n  \"frame_ms\": " + std::to_string(scene.frameMs) + ",\n";
    if (scene.actType) {
        text += "  \"act_type\": " + QuotedText(*scene.actType) + ",\n";
    }
    // Written only when it differs from a new Scene, so the text gives the same value back only
    // when it is read into a new Scene.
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
    // The opening bracket stands in column 21 (2 spaces, "model": {, then "world": ), so the
    // numbers of the following rows start in column 22.
    text += "  \"model\": {\"world\": " + MatrixText(scene.world, 22);
    if (!scene.bones.empty()) {
        text += ",\n" + keyIndent + "\"bones\": [";
        for (size_t index = 0; index < scene.bones.size(); ++index) {
            // One column further in than the world matrix, because the list's own bracket comes
            // first: each bone opens in column 22 and its numbers start in column 23.
            text += (index == 0 ? "" : ",\n" + std::string(22, ' ')) + MatrixText(scene.bones[index], 23);
        }
        text += "]";
    }
    if (!scene.locators.empty()) {
        text += ",\n" + keyIndent + "\"locators\": [";
        for (size_t index = 0; index < scene.locators.size(); ++index) {
            const SceneLocator& locator = scene.locators[index];
            // Locators after the first start in column 25, under the first one's brace.
            text += (index == 0 ? "" : ",\n" + std::string(25, ' ')) +
                    "{\"name\": " + QuotedText(locator.name) + ", \"bone\": " + std::to_string(locator.bone) +
                    ",\n                           \"local\": " + MatrixText(locator.local, 37) + "}";
        }
        text += "]";
    }
    return text + "}\n}\n";
}

}  // namespace tools
