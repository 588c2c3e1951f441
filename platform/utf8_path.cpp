/*
 * Turns UTF-8 names into system paths and back: on Windows through UTF-16, copied unit by unit to
 * and from wchar_t, on other systems with the bytes unchanged.
 */
#include "platform/utf8_path.h"

namespace platform {

std::filesystem::path PathFromUtf8(const std::string& name) {
#ifdef _WIN32
    const std::u16string wide = Utf16FromUtf8(name);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
#else
    return std::filesystem::path(name);
#endif
}

std::string Utf8FromPath(const std::filesystem::path& path) {
#ifdef _WIN32
    const std::wstring& native = path.native();
    return Utf8FromUtf16(std::u16string(native.begin(), native.end()));
#else
    return path.native();
#endif
}

}  // namespace platform
