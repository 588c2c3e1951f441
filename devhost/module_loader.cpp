#include "devhost/module_loader.h"

#include "records/utf8_path.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

namespace devhost {

namespace {

constexpr const char* kEntryName = kDMAInterfaceName;

}  // namespace

std::string ProgramDirectory() {
#if defined(_WIN32)
    // Wide, and in UTF-8 from here on: the folder may have a name no ANSI code page holds.
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string program = records::Utf8FromUtf16(std::u16string(path, path + length));
    const size_t slash = program.find_last_of("\\/");
#else
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
    std::string program(path, length > 0 ? static_cast<size_t>(length) : 0);
    const size_t slash = program.find_last_of('/');
#endif
    return slash == std::string::npos ? std::string(".") : program.substr(0, slash);
}

const char* ModuleFileName() {
#if defined(_WIN32)
    return "shotrig.dll";
#else
    return "shotrig.so";
#endif
}

std::string DefaultModulePath() {
    const std::string beside = ProgramDirectory() + "/" + ModuleFileName();
#if !defined(_WIN32)
    // Installed on Linux: <prefix>/bin/shotrig-play and <prefix>/lib/shotrig/shotrig.so.
    if (access(beside.c_str(), F_OK) != 0) {
        for (const char* library : {"/../lib/shotrig/", "/../lib64/shotrig/"}) {
            const std::string installed = ProgramDirectory() + library + ModuleFileName();
            if (access(installed.c_str(), F_OK) == 0) {
                return installed;
            }
        }
    }
#endif
    return beside;
}

LoadedModule::~LoadedModule() { Unload(); }

bool LoadedModule::Load(const std::string& path, std::string* error) {
    Unload();
#if defined(_WIN32)
    HMODULE library = LoadLibraryW(records::PathFromUtf8(path).c_str());
    if (library == nullptr) {
        *error = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    FARPROC symbol = GetProcAddress(library, kEntryName);
    handle_ = library;
#else
    // A path without a slash would make dlopen search the library path instead.
    const std::string openPath = path.find('/') == std::string::npos ? "./" + path : path;
    void* library = dlopen(openPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        *error = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
        return false;
    }
    void* symbol = dlsym(library, kEntryName);
    handle_ = library;
#endif
    if (symbol == nullptr) {
        *error = path + " does not export " + kEntryName;
        Unload();
        return false;
    }
    entry_ = reinterpret_cast<DMAInterfaceFunction>(reinterpret_cast<void (*)()>(symbol));
    return true;
}

void LoadedModule::Unload() {
    if (handle_ == nullptr) {
        return;
    }
#if defined(_WIN32)
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace devhost
