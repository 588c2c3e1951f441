/*
 * Holds the program's arguments as UTF-8 strings with an argv-style pointer array over them, and
 * switches the Windows console to UTF-8 output.
 */
#include "tools/io/platform_path.h"

#include "records/utf8_path.h"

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

namespace tools {

Utf8Arguments::Utf8Arguments(int argc, char** argv) {
#ifdef _WIN32
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide != nullptr) {
        for (int index = 0; index < count; ++index) {
            const std::wstring argument(wide[index]);
            texts_.push_back(records::Utf8FromUtf16(std::u16string(argument.begin(), argument.end())));
        }
        LocalFree(wide);
    }
#endif
    // Also the way out on Windows when the command line could not be split.
    if (texts_.empty()) {
        texts_.assign(argv, argv + argc);
    }
    // Pointers are taken once texts_ is full, since a growing vector moves its strings and would
    // leave them dangling.
    for (std::string& text : texts_) {
        pointers_.push_back(text.data());
    }
    pointers_.push_back(nullptr);
}

void UseUtf8Console() {
#ifdef _WIN32
    SetConsoleOutputCP(CP_UTF8);
#endif
}

}  // namespace tools
