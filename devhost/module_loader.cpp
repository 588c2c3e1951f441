/*
 * Finds the module's file, loads it and looks up its entry point. DefaultModulePath prefers a
 * module beside the program to an installed one. LoadedModule owns the library handle, so a
 * pointer from entry() is usable only until Unload, the next Load or destruction.
 */
#include "devhost/module_loader.h"

#include "platform/files.h"
#include "platform/shared_library.h"

namespace devhost {

namespace {

constexpr const char* kEntryName = kDMAInterfaceName;

}  // namespace

std::string ProgramDirectory() { return platform::ProgramDirectory(); }

const char* ModuleFileName() {
    // Static, so the returned c_str() stays valid after the call.
    static const std::string name = std::string("shotrig") + platform::SharedLibrarySuffix();
    return name.c_str();
}

std::string DefaultModulePath() {
    const std::string beside = ProgramDirectory() + "/" + ModuleFileName();
    // Installed: <prefix>/bin/shotrig-play and <prefix>/lib/shotrig/shotrig.so.
    if (!platform::PathExists(beside)) {
        for (const std::string& library : platform::InstalledLibraryFolders()) {
            // No separator is added around the folder, so it has to bring its own at both ends.
            const std::string installed = ProgramDirectory() + library + "shotrig/" + ModuleFileName();
            if (platform::PathExists(installed)) {
                return installed;
            }
        }
    }
    // Also the answer when no candidate exists, which leaves the failure for Load to report.
    return beside;
}

LoadedModule::~LoadedModule() { Unload(); }

bool LoadedModule::Load(const std::string& path, std::string* error) {
    Unload();
    handle_ = platform::LoadSharedLibrary(path, error);
    if (handle_ == nullptr) {
        return false;
    }
    const platform::LibraryFunction symbol = platform::FindFunction(handle_, kEntryName);
    if (symbol == nullptr) {
        *error = path + " does not export " + kEntryName;
        // Drops the handle too, so loaded() is false after a failed Load.
        Unload();
        return false;
    }
    entry_ = reinterpret_cast<DMAInterfaceFunction>(symbol);
    return true;
}

void LoadedModule::Unload() {
    if (handle_ == nullptr) {
        return;
    }
    platform::UnloadSharedLibrary(handle_);
    handle_ = nullptr;
    entry_ = nullptr;
}

}  // namespace devhost
