/*
 * Wraps the system loader behind one set of calls and works out the running program's folder. A
 * handle from LoadSharedLibrary goes to FindFunction for lookups and finally to
 * UnloadSharedLibrary.
 */
#include "platform/shared_library.h"

#include "platform/utf8_path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace platform {

void* LoadSharedLibrary(const std::string& path, std::string* error) {
#ifdef _WIN32
    HMODULE library = LoadLibraryW(PathFromUtf8(path).c_str());
    if (library == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    }
    return library;
#else
    // A path without a slash would make dlopen search the library path instead.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved function fail here rather than at its first call; RTLD_LOCAL
    // keeps the library's symbols from libraries loaded later.
    void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears its message when read, so it is called once and kept.
        const char* reason = dlerror();
        *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    }
    return library;
#endif
}

// The caller must cast the result back to the function's real type before calling it.
LibraryFunction FindFunction(void* library, const char* name) {
#ifdef _WIN32
    return reinterpret_cast<LibraryFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return reinterpret_cast<LibraryFunction>(dlsym(library, name));
#endif
}

// Pointers got from FindFunction must not be used once the library is unloaded.
void UnloadSharedLibrary(void* library) {
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(library));
#else
    dlclose(library);
#endif
}

const char* SharedLibrarySuffix() {
#ifdef _WIN32
    return ".dll";
#else
    return ".so";
#endif
}

std::vector<std::string> InstalledLibraryFolders() {
#ifdef _WIN32
    return {};
#else
    // The leading slash lets these be appended to ProgramDirectory: "/opt/app/bin" gives
    // "/opt/app/bin/../lib/".
    return {"/../lib/", "/../lib64/"};
#endif
}

std::string ProgramDirectory() {
#ifdef _WIN32
    // Wide, and in UTF-8 from here on: the folder may have a name no ANSI code page holds.
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string program = Utf8FromUtf16(std::u16string(path, path + length));
    const size_t slash = program.find_last_of("\\/");
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    // readlink writes no NUL, so the length is passed on; a failure gives an empty name and so the
    // folder ".".
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = program.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

}  // namespace platform
