/*
 * Copies text one UTF-8 sequence at a time and replaces what its destination would act on. Both
 * public functions run the same loop: SequenceLength judges the front of the view, the loop
 * appends that sequence or a substitute, then drops its bytes. A length of 0 marks a malformed
 * start; one byte is then replaced alone, so the scan picks up again at the next.
 */
#include "tools/text/text_escape.h"

#include <cstdint>
#include <cstdio>

namespace tools {

namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of text (no overlongs, no surrogates,
// nothing past U+10FFFF), or 0.
size_t SequenceLength(std::string_view text, uint32_t* codePoint) {
    // Reads go through unsigned char, because a plain char may be signed and 0xE2 would then
    // compare as negative. The text must not be empty, which both callers' loops ensure.
    const auto byte = [&](size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    size_t length;
    uint32_t value;
    uint32_t lowest;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, value = lead & 0x1Fu, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, value = lead & 0x0Fu, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, value = lead & 0x07u, lowest = 0x10000;
    } else {
        // Bytes 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong
        // ones, and from 0xF5 on the value would pass U+10FFFF.
        return 0;
    }
    if (text.size() < length) {
        return 0;
    }
    for (size_t index = 1; index < length; ++index) {
        if ((byte(index) & 0xC0u) != 0x80u) {
            return 0;
        }
        value = (value << 6) | (byte(index) & 0x3Fu);
    }
    // The lead byte alone lets some bad values by: E0 80 80 decodes to 0, below its lowest of
    // 0x800, ED A0 80 to the surrogate 0xD800, and F4 90 80 80 to 0x110000.
    if (value < lowest || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    *codePoint = value;
    return length;
}

std::string Hex(unsigned char byte) {
    char text[8];
    std::snprintf(text, sizeof(text), "\\x%02X", byte);
    return text;
}

}  // namespace

std::string TerminalText(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = SequenceLength(text, &codePoint);
        // C0, DEL and C1 controls: ESC and CSI start terminal sequences.
        if (length == 1 && (codePoint == '\t' || codePoint == '\n' || codePoint == '\r')) {
            out += codePoint == '\t' ? "\\t" : codePoint == '\n' ? "\\n" : "\\r";
            text.remove_prefix(1);
            continue;
        }
        // A C1 control is two bytes of valid UTF-8, so it becomes two escapes: U+009B, bytes C2
        // 9B, shows as \xC2\x9B.
        if (length == 0 || codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0)) {
            const size_t bytes = length == 0 ? 1 : length;
            for (size_t index = 0; index < bytes; ++index) {
                out += Hex(static_cast<unsigned char>(text[index]));
            }
            text.remove_prefix(bytes);
            continue;
        }
        out.append(text.substr(0, length));
        text.remove_prefix(length);
    }
    return out;
}

std::string XmlText(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        uint32_t codePoint = 0;
        const size_t length = SequenceLength(text, &codePoint);
        const bool forbidden = length == 0 || (codePoint < 0x20 && codePoint != '\t' && codePoint != '\n') ||
                               codePoint == '\r' || (codePoint >= 0x7F && codePoint < 0xA0) ||
                               codePoint == 0xFFFE || codePoint == 0xFFFF;
        if (forbidden) {
            out += kReplacement;
        } else if (codePoint == '&') {
            out += "&amp;";
        } else if (codePoint == '<') {
            out += "&lt;";
        } else if (codePoint == '>') {
            out += "&gt;";
        } else if (codePoint == '"') {
            out += "&quot;";
        } else if (codePoint == '\'') {
            out += "&apos;";
        } else {
            out.append(text.substr(0, length));
        }
        // In E2 82 41 the broken sequence costs two U+FFFD, one a byte, and the A after it
        // survives.
        text.remove_prefix(length == 0 ? 1 : length);
    }
    return out;
}

}  // namespace tools
