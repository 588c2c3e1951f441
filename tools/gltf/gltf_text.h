// Names and texts from a glTF file as they go into messages: escaped for the terminal and cut,
// since a file may name a node with an escape sequence or carry a 40 MB data URI.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace gltf {

// Texts longer than this are cut, saying how long they were.
constexpr size_t kLongestShownText = 120;
// Lists longer than this show their first names and how many more there are.
constexpr size_t kMostShownNames = 10;

// Lines of a reader's message are cut longer: they hold paths.
constexpr size_t kLongestShownLine = 480;

// The text escaped (tools::TerminalText) and cut to `limit` bytes.
std::string Shown(std::string_view text, size_t limit = kLongestShownText);
// The text in double quotes, as Shown.
std::string Quoted(std::string_view name);
// "\"a\", \"b\" and 3 more", or "none", for a list of `total` names of which these come first.
std::string QuotedList(const std::vector<std::string>& names, size_t total);
inline std::string QuotedList(const std::vector<std::string>& names) {
    return QuotedList(names, names.size());
}
// Each line of a reader's message shown, at most a few lines.
std::string ShownLines(std::string_view text);

}  // namespace gltf
