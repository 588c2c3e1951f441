// The DLL's entry point: the globals are built when the host loads the module, before it
// can call DMAInterface.
#include "module/msvc/runtime_support.h"

namespace {
constexpr unsigned long kProcessAttach = 1;
}

extern "C" int __stdcall ModuleEntry(void*, unsigned long reason, void*) {
    if (reason == kProcessAttach) {
        RunGlobalInitializers();
    }
    return 1;
}
