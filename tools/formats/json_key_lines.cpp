#include "tools/formats/json_key_lines.h"

#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace tools {

namespace {

// Deeper than any scene nests: past it a level takes its parent's path and notes nothing, so that
// a text nested a million deep costs a pass, not a path of every depth at every depth.
constexpr size_t kDeepestNamed = 32;

// An object or array the walk is inside.
struct Level {
    bool object;
    std::string path;
    size_t index = 0;
    std::set<std::string> keys;
    bool expectKey = true;
    // An array that starts with a number or a text is a row of values, such as a matrix: a message
    // names the array, never one of its values, and a scene's motion has millions of them.
    bool ofValues = false;
    // Past kDeepestNamed: nothing inside is noted.
    bool unnamed = false;
};

// One pass over the text, character by character, noting where each key and element starts.
class Walker {
public:
    Walker(const std::string& text, std::map<std::string, size_t>* lines, std::string* duplicate,
           size_t* duplicateLine)
        : text_(text), lines_(lines), duplicate_(duplicate), duplicateLine_(duplicateLine) {}

    void Run() {
        for (size_t at = 0; at < text_.size(); ++at) {
            const char c = text_[at];
            if (c == '\n') {
                ++line_;
            } else if (c == '"') {
                at = String(at);
            } else if (c == '{' || c == '[') {
                Open(c == '{');
            } else if (c == '}' || c == ']') {
                Close();
            } else if (c == ',') {
                Comma();
            } else if (c != ':' && c != ' ' && c != '\t' && c != '\r') {
                Bare(at);
            }
        }
    }

private:
    // A key, or a text value; returns where it ends.
    size_t String(size_t at) {
        size_t end = at + 1;
        while (end < text_.size() && text_[end] != '"') {
            end += text_[end] == '\\' ? 2 : 1;
        }
        if (levels_.empty() || !levels_.back().object || !levels_.back().expectKey) {
            ValueStarts(true);
            return end;
        }
        Level& level = levels_.back();
        if (level.unnamed) {
            level.expectKey = false;
            return end;
        }
        std::string key;
        try {
            key = nlohmann::json::parse(text_.substr(at, end + 1 - at)).get<std::string>();
        } catch (const nlohmann::json::exception&) {
            key = text_.substr(at + 1, end - at - 1);
        }
        currentKeyPath_ = level.path.empty() ? key : level.path + "." + key;
        if (!level.keys.insert(key).second && duplicate_->empty()) {
            *duplicate_ = currentKeyPath_;
            *duplicateLine_ = line_;
        }
        lines_->emplace(currentKeyPath_, line_);
        level.expectKey = false;
        return end;
    }

    void Open(bool object) {
        ValueStarts(false);
        Level level;
        level.object = object;
        level.unnamed = levels_.size() >= kDeepestNamed;
        level.path = level.unnamed ? levels_.back().path : ChildPath();
        levels_.push_back(level);
    }

    void Close() {
        if (!levels_.empty()) {
            levels_.pop_back();
        }
        if (!levels_.empty() && levels_.back().object) {
            currentKeyPath_ = levels_.back().path;
        }
    }

    void Comma() {
        if (!levels_.empty()) {
            Level& level = levels_.back();
            level.index += level.object ? 0 : 1;
            level.expectKey = level.object;
        }
    }

    // A character of a number, true, false or null: the first one starts a value.
    void Bare(size_t at) {
        if (at == 0 || std::string(",[: \t\r\n").find(text_[at - 1]) != std::string::npos) {
            ValueStarts(true);
        }
    }

    // Marks the start of a value inside the innermost array.
    void ValueStarts(bool plainValue) {
        if (!levels_.empty() && !levels_.back().object) {
            Level& level = levels_.back();
            level.ofValues = level.ofValues || (plainValue && level.index == 0);
            if (level.ofValues || level.unnamed) {
                return;
            }
            lines_->emplace(level.path + "[" + std::to_string(level.index) + "]", line_);
        }
    }

    std::string ChildPath() const {
        if (levels_.empty()) {
            return std::string();
        }
        const Level& level = levels_.back();
        return level.object ? currentKeyPath_ : level.path + "[" + std::to_string(level.index) + "]";
    }

    const std::string& text_;
    std::map<std::string, size_t>* lines_;
    std::string* duplicate_;
    size_t* duplicateLine_;
    std::vector<Level> levels_;
    size_t line_ = 1;
    std::string currentKeyPath_;
};

}  // namespace

JsonKeyLines::JsonKeyLines(const std::string& text) {
    Walker(text, &lines_, &duplicate_, &duplicateLine_).Run();
}

size_t JsonKeyLines::LineOf(std::string path) const {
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
