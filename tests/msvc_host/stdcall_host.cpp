// Compiled with stdcall as the default: a pointer type that named no convention would be
// called here as stdcall, the callee popping the arguments.
#include "tests/msvc_host/stdcall_host.h"

#include "host/dma_interface.h"

StdcallHostCall __cdecl CallEntryWithStdcallDefault(void* entry, EngineCore* core, SystemInterface* system) {
    const auto function = reinterpret_cast<DMAInterfaceFunction>(entry);
    uintptr_t before = 0;
    uintptr_t after = 0;
    asm volatile("movl %%esp, %0" : "=r"(before) : : "memory");
    ClassDescriptor* classes = function(core, system);
    asm volatile("movl %%esp, %0" : "=r"(after) : : "memory");
    return {classes, static_cast<intptr_t>(after - before)};
}
