// Calling conventions and the export macro of the host boundary.
#pragma once

#include <cstdint>

// The one export of the module. Everything else stays hidden.
#if defined(_WIN32)
#define SHOTRIG_EXPORT __declspec(dllexport)
#else
#define SHOTRIG_EXPORT __attribute__((visibility("default")))
#endif

// How a compiler other than ours calls a table slot: a member function with the object
// passed as `this`. On i686 Windows that is thiscall; elsewhere it is a plain call with the
// object as the first argument.
#if defined(_WIN32) && defined(__i386__) && (defined(__GNUC__) || defined(__clang__))
#define HOST_THISCALL __attribute__((thiscall))
#elif defined(_WIN32) && defined(_M_IX86)
#define HOST_THISCALL __thiscall
#else
#define HOST_THISCALL
#endif

// True where the host's own 32-bit layouts apply (4-byte pointers).
#define HOST_32BIT_LAYOUT (UINTPTR_MAX == 0xFFFFFFFFu)
static_assert(HOST_32BIT_LAYOUT == (sizeof(void*) == 4), "the layout checks must see the pointer size");

// The host reads records of classes with tables by offset; the compilers we build with lay
// them out as the host does, so checking their offsets is sound here.
#if defined(__GNUC__) || defined(__clang__)
#define HOST_LAYOUT_CHECKS_BEGIN \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Winvalid-offsetof\"")
#define HOST_LAYOUT_CHECKS_END _Pragma("GCC diagnostic pop")
#else
#define HOST_LAYOUT_CHECKS_BEGIN
#define HOST_LAYOUT_CHECKS_END
#endif
