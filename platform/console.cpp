/*
 * Keeps names in UTF-8 from the command line to the console, and quotes them for a shell.
 * Utf8Arguments owns the texts and hands out main-style pointers into them.
 */
#include "platform/console.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/utf8_path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace platform {

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int index = 0; index < count; ++index) {
            const std::wstring argument(wide[index]);
            texts_.push_back(platform::Utf8FromUtf16(std::u16string(argument.begin(), argument.end())));
        }
        LocalFree(wide);
    }
#endif
    if (texts_.empty()) {
        texts_.assign(argv, argv + argc);
    }
    // Pointers are taken only once texts_ is complete: growing the vector would move short strings
    // and leave earlier pointers dangling.
    for (std::string& text : texts_) {
        pointers_.push_back(text.data());
    }
    // Ends the list as main's argv ends; argc() subtracts this entry.
    pointers_.push_back(nullptr);
}

void UseUtf8Console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

std::string ShellWord(const std::string& word) {
#ifdef _WIN32
    constexpr const char* kSafe = "/\\._-+:=,@%";
#else
    constexpr const char* kSafe = "/._-+:=,@%";
#endif
    // An empty word must be quoted, or the shell would drop it.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::strchr(kSafe, c) != nullptr;
    });
    if (plain) {
        return word;
    }
#ifdef _WIN32
    return "\"" + word + "\"";
#else
    std::string quoted = "'";
    for (char c : word) {
        // A quote closes the string, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
#endif
}

}  // namespace platform
