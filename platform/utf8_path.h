// Paths from UTF-8 names and back. Names are UTF-8 everywhere inside the programs; the file
// system takes them in its own form: bytes on POSIX, UTF-16 on Windows, where a std::string made
// into a path goes through the ANSI code page and loses or refuses most names. So every path
// bound for the system is made here. Bytes that are not UTF-8 become U+FFFD: such a name opens
// nothing, but it never throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

constexpr char32_t kReplacementCharacter = 0xFFFD;

// UTF-16 of UTF-8 text. Each byte that does not begin a well-formed sequence (overlong, a
// surrogate, past U+10FFFF, cut short, a stray continuation) stands for one U+FFFD.
inline std::u16string Utf16FromUtf8(std::string_view text) {
    std::u16string wide;
    wide.reserve(text.size());
    size_t at = 0;
    while (at < text.size()) {
        const auto lead = static_cast<unsigned char>(text[at]);
        size_t length = 0;
        char32_t point = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if ((lead & 0xE0u) == 0xC0u) {
            length = 2;
            point = lead & 0x1Fu;
            least = 0x80;
        } else if ((lead & 0xF0u) == 0xE0u) {
            length = 3;
            point = lead & 0x0Fu;
            least = 0x800;
        } else if ((lead & 0xF8u) == 0xF0u) {
            length = 4;
            point = lead & 0x07u;
            least = 0x10000;
        }
        bool wellFormed = length != 0 && at + length <= text.size();
        for (size_t next = 1; wellFormed && next < length; ++next) {
            const auto byte = static_cast<unsigned char>(text[at + next]);
            wellFormed = (byte & 0xC0u) == 0x80u;
            point = (point << 6) | (byte & 0x3Fu);
        }
        wellFormed = wellFormed && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!wellFormed) {
            wide.push_back(static_cast<char16_t>(kReplacementCharacter));
            ++at;
            continue;
        }
        if (point >= 0x10000) {
            point -= 0x10000;
            wide.push_back(static_cast<char16_t>(0xD800 + (point >> 10)));
            wide.push_back(static_cast<char16_t>(0xDC00 + (point & 0x3FFu)));
        } else {
            wide.push_back(static_cast<char16_t>(point));
        }
        at += length;
    }
    return wide;
}

// UTF-8 of UTF-16 text; a surrogate without its pair becomes U+FFFD.
inline std::string Utf8FromUtf16(std::u16string_view wide) {
    std::string text;
    text.reserve(wide.size());
    for (size_t at = 0; at < wide.size(); ++at) {
        char32_t point = wide[at];
        if (point >= 0xD800 && point <= 0xDBFF && at + 1 < wide.size() && wide[at + 1] >= 0xDC00 &&
            wide[at + 1] <= 0xDFFF) {
            point = 0x10000 + ((point - 0xD800) << 10) + (wide[at + 1] - 0xDC00u);
            ++at;
        } else if (point >= 0xD800 && point <= 0xDFFF) {
            point = kReplacementCharacter;
        }
        if (point < 0x80) {
            text.push_back(static_cast<char>(point));
        } else if (point < 0x800) {
            text.push_back(static_cast<char>(0xC0u | (point >> 6)));
            text.push_back(static_cast<char>(0x80u | (point & 0x3Fu)));
        } else if (point < 0x10000) {
            text.push_back(static_cast<char>(0xE0u | (point >> 12)));
            text.push_back(static_cast<char>(0x80u | ((point >> 6) & 0x3Fu)));
            text.push_back(static_cast<char>(0x80u | (point & 0x3Fu)));
        } else {
            text.push_back(static_cast<char>(0xF0u | (point >> 18)));
            text.push_back(static_cast<char>(0x80u | ((point >> 12) & 0x3Fu)));
            text.push_back(static_cast<char>(0x80u | ((point >> 6) & 0x3Fu)));
            text.push_back(static_cast<char>(0x80u | (point & 0x3Fu)));
        }
    }
    return text;
}

// The path of a UTF-8 name, in the system's own form.
std::filesystem::path PathFromUtf8(const std::string& name);

// The UTF-8 name of a path the system gave or that was made by PathFromUtf8.
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace platform
