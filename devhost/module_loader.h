// Loads the module as a shared library by path and finds its one entry point.
#pragma once

#include <string>

#include "host/dma_interface.h"

namespace devhost {

class LoadedModule {
public:
    LoadedModule() = default;
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;
    ~LoadedModule();

    // False with `error` filled when the library does not load or lacks DMAInterface.
    bool Load(const std::string& path, std::string* error);
    void Unload();
    DMAInterfaceFunction entry() const { return entry_; }
    bool loaded() const { return handle_ != nullptr; }

private:
    void* handle_ = nullptr;
    DMAInterfaceFunction entry_ = nullptr;
};

// The module built beside the running program.
std::string DefaultModulePath();
// The folder of the running program.
std::string ProgramDirectory();
// The module's file name on this platform.
const char* ModuleFileName();

}  // namespace devhost
