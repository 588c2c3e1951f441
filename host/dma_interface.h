// The module's one entry, as a host finds and calls it.
#pragma once

class ClassDescriptor;
class EngineCore;
class SystemInterface;

// The entry is cdecl (the caller pops the arguments). Said where the compiler knows the word,
// so that a host whose own default differs (stdcall by /Gz) still calls it right.
#if defined(_WIN32)
#define HOST_CDECL __cdecl
#else
#define HOST_CDECL
#endif

// The undecorated name a host looks the entry up by in the module's export table.
constexpr char kDMAInterfaceName[] = "DMAInterface";

// Stores the host's two objects (borrowed for as long as the module is loaded) and returns
// the head of the module's class list; may be called more than once.
using DMAInterfaceFunction = ClassDescriptor*(HOST_CDECL*)(EngineCore* core, SystemInterface* system);
