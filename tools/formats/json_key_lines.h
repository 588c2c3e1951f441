// Where each key and array element of a JSON text stands, by its path ("model.bones[1]"), and
// the first key given twice in one object: what nlohmann/json does not tell, for messages that
// name a key and its line. An array that starts with a number or a text (a matrix) stands for its
// values: they take its line. The text is valid JSON: nlohmann/json read it first.
#pragma once

#include <cstddef>
#include <map>
#include <string>

namespace tools {

class JsonKeyLines {
public:
    explicit JsonKeyLines(const std::string& text);

    // The line of `path`, or of the nearest enclosing key or element; 0 when none is known.
    size_t LineOf(std::string path) const;
    // The first key given twice in one object, by its path; empty when none is.
    const std::string& duplicate() const { return duplicate_; }
    size_t duplicateLine() const { return duplicateLine_; }

private:
    std::map<std::string, size_t> lines_;
    std::string duplicate_;
    size_t duplicateLine_ = 0;
};

}  // namespace tools
