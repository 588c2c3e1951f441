/*
 * Scans JSON text once, character by character, and notes the line on which each key and array
 * element starts, under paths such as a.b[2]. A stack of levels follows the open objects and
 * arrays, and currentKeyPath_ carries the path of the key just read to the value after it. The
 * scan also keeps the first key repeated within one object. It does not check the syntax; LineOf
 * answers from the paths gathered.
 */
#include "tools/json_key_lines.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace tools {

JsonKeyLines::JsonKeyLines(const std::string& text) {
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
            lines_.emplace(level.path + "[" + std::to_string(level.index) + "]", line);
        }
    };
    auto childPath = [&]() -> std::string {
        if (levels.empty()) {
            return std::string();
        }
        Level& level = levels.back();
        // In an object the child belongs to the key read last; in an array, to the current index.
        return level.object ? currentKeyPath_ : level.path + "[" + std::to_string(level.index) + "]";
    };
    for (size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\n') {
            ++line;
        } else if (c == '"') {
            size_t end = at + 1;
            while (end < text.size() && text[end] != '"') {
                // A backslash takes the next character with it, so an escaped quote does not end
                // the string.
                end += text[end] == '\\' ? 2 : 1;
            }
            if (!levels.empty() && levels.back().object && levels.back().expectKey) {
                Level& level = levels.back();
                std::string key;
                try {
                    // Parsing decodes escapes, so two spellings of one key count as a duplicate.
                    key = nlohmann::json::parse(text.substr(at, end + 1 - at)).get<std::string>();
                } catch (const nlohmann::json::exception&) {
                    key = text.substr(at + 1, end - at - 1);
                }
                currentKeyPath_ = level.path.empty() ? key : level.path + "." + key;
                if (!level.keys.insert(key).second && duplicate_.empty()) {
                    duplicate_ = currentKeyPath_;
                    duplicateLine_ = line;
                }
                lines_.emplace(currentKeyPath_, line);
                level.expectKey = false;
            } else {
                valueStarts();
            }
            at = end;
        } else if (c == '{' || c == '[') {
            valueStarts();
            Level level;
            level.object = c == '{';
            // Must come before the push, while back() is still the enclosing level.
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
                level.index += level.object ? 0 : 1;
                level.expectKey = level.object;
            }
        } else if (c != ':' && c != ' ' && c != '\t' && c != '\r') {
            // The first character of a number, true, false or null.
            const bool startsValue =
                at == 0 || std::string(",[: \t\r\n").find(text[at - 1]) != std::string::npos;
            // In [12,3] the 1 follows a bracket and starts a value; the 2 follows a digit and does
            // not.
            if (startsValue) {
                valueStarts();
            }
        }
    }
}

size_t JsonKeyLines::LineOf(std::string path) const {
    // Falls back to the nearest enclosing path: a.b[2].c, then a.b[2], a.b and a. Lines count from
    // 1, so 0 means that none was found.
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

}  // namespace tools
