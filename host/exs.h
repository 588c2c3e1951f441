// The one exception type that crosses the boundary. The host catches it by this name, so the
// name, the class-key and the layout are the host's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/host_abi.h"

// What a raise without a text says.
constexpr char kUnknownExsText[] = "EXS( unknown )";

// Hosts' headers differ in the class-key alone, and in Microsoft's ABI a catch matches the
// class-key too: a host whose header says `class` defines HOST_EXS_DECLARED_AS_CLASS. The
// module's throw is caught under either.
#if defined(HOST_EXS_DECLARED_AS_CLASS)
class _EXS {
public:
#else
struct _EXS {
#endif
    char text[292];
    int32_t code;

    // `= {}` gives an empty text and code 0.
    _EXS() = default;
    // A null text gives "EXS( unknown )"; a longer text than fits is cut at 291 characters.
    _EXS(int32_t errorCode, const char* message) : text{}, code(errorCode) {
        const char* source = message != nullptr ? message : kUnknownExsText;
        size_t length = std::strlen(source);
        if (length > sizeof(text) - 1) {
            length = sizeof(text) - 1;
        }
        std::memcpy(text, source, length);
        text[length] = '\0';
    }
};

// Plain bytes: copied by bytes, destroyed without releasing anything.
static_assert(sizeof(_EXS) == 296 && offsetof(_EXS, code) == 292, "_EXS is 296 bytes, code at 292");
