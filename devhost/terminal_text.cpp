/*
 * Goes through the text once from left to right, copying what can be shown and escaping the rest
 * byte by byte. Utf8CharacterLength decides for bytes from 0x80 up whether a whole character can
 * be copied. A backslash in the input passes unchanged, so the result can't be turned back into
 * the original for certain.
 */
#include "devhost/terminal_text.h"

#include <cstdint>
#include <cstdio>

namespace devhost {

namespace {

// The length of the well-formed UTF-8 character at the start of `text` that is not a control, or 0.
size_t Utf8CharacterLength(std::string_view text) {
    // The cast keeps bytes above 0x7F from turning negative where char is signed. The first byte
    // is read before any size check, so `text` must not be empty.
    const auto byte = [&](size_t index) { return static_cast<uint8_t>(text[index]); };
    const uint8_t lead = byte(0);
    size_t length = 0;
    uint32_t code = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
    } else {
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xC0u) != 0x80u) {
            return 0;
        }
        code = (code << 6) | (byte(index) & 0x3Fu);
    }
    // Indexed by length: the bytes E0 80 AF decode to 0x2F, below the 0x800 that three bytes need,
    // and are refused.
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    const bool overlong = code < least[length];
    const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
    // C1 controls: some terminals take U+009B as the start of an escape sequence.
    const bool control = code >= 0x80 && code <= 0x9F;
    if (overlong || surrogate || control || code > 0x10FFFF) {
        return 0;
    }
    return length;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const uint8_t c = static_cast<uint8_t>(text[at]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++at;
            continue;
        }
        // A refused character costs one byte only, and the next byte is tried afresh: E2 followed
        // by "A" gives \xE2A.
        const size_t length = c >= 0x80 ? Utf8CharacterLength(text.substr(at)) : 0;
        if (length != 0) {
            out.append(text.substr(at, length));
            at += length;
            continue;
        }
        if (c == '\t') {
            out += "\\t";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            out += escaped;
        }
        ++at;
    }
    return out;
}

}  // namespace devhost
