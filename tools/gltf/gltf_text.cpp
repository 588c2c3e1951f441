/*
 * Turns names and messages from a glTF file or its reader into short text for errors. Shown does
 * the cutting and escaping, and the other functions build on it; the cut comes before the
 * escaping, so a limit counts source bytes, not printed ones.
 */
#include "tools/gltf/gltf_text.h"

#include <algorithm>

#include "tools/text/text_escape.h"

namespace gltf {

namespace {

constexpr size_t kMostShownLines = 4;

// A cut that does not split a UTF-8 sequence: continuation bytes stay with their lead.
size_t CutAt(std::string_view text, size_t limit) {
    // The byte at the limit itself is read, so the text must be longer than the limit, as Shown
    // has checked. With a two-byte letter in bytes 119 and 120 and a limit of 120, the cut moves
    // back to 119.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) {
        --cut;
    }
    return cut;
}

}  // namespace

std::string Shown(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return tools::TerminalText(text);
    }
    return tools::TerminalText(text.substr(0, CutAt(text, limit))) + "... (" + std::to_string(text.size()) +
           " bytes)";
}

std::string Quoted(std::string_view name) { return "\"" + Shown(name) + "\""; }

std::string QuotedList(const std::vector<std::string>& names, size_t total) {
    if (names.empty()) {
        return "none";
    }
    std::string text;
    for (size_t index = 0; index < names.size() && index < kMostShownNames; ++index) {
        text += (index == 0 ? "" : ", ") + Quoted(names[index]);
    }
    const size_t shown = std::min(names.size(), kMostShownNames);
    if (total > shown) {
        text += " and " + std::to_string(total - shown) + " more";
    }
    return text;
}

std::string ShownLines(std::string_view text) {
    std::string shown;
    size_t lines = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty()) {
            // Reached only by a fifth line that is not empty, so trailing line breaks add no dots.
            if (lines == kMostShownLines) {
                shown += "; ...";
                break;
            }
            shown += (lines == 0 ? "" : "; ") + Shown(line, kLongestShownLine);
            ++lines;
        }
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
    return shown;
}

}  // namespace gltf
