// A part of the host built with stdcall as its default convention, as a host built with /Gz
// is (clang's -mrtd gives the same default). Its own function names its convention, so the
// two halves of the harness agree on it.
#pragma once

#include <cstdint>

class ClassDescriptor;
class EngineCore;
class SystemInterface;

struct StdcallHostCall {
    ClassDescriptor* classes;
    // The stack pointer after the call less the one before: zero when the caller and
    // DMAInterface agree on who pops the arguments.
    intptr_t stackDrift;
};

// Calls the entry at `entry` (the loader's address) through DMAInterfaceFunction.
StdcallHostCall __cdecl CallEntryWithStdcallDefault(void* entry, EngineCore* core, SystemInterface* system);
