// Error reporting: the one exception type, the fatal raise and the assertion line.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

// Crosses into the host, which knows it by this name and layout.
struct _EXS {
    char text[292];
    int32_t code;

    // A null text gives "EXS( unknown )"; a longer text than fits is cut at 291 characters.
    _EXS(int32_t errorCode, const char* message);
};

#if HOST_32BIT_LAYOUT
static_assert(sizeof(_EXS) == 296, "_EXS is 296 bytes");
static_assert(offsetof(_EXS, code) == 292, "_EXS code at byte 292");
#endif
static_assert(sizeof(_EXS) == 296 && offsetof(_EXS, code) == 292, "_EXS holds no pointer");

constexpr int32_t kFatalErrorCode = 0;

// Traces the raise and throws _EXS with code 0. Never returns.
[[noreturn]] void RaiseFatalAt(const char* sourceFile, int32_t sourceLine, const char* message);

// Writes one trace line for a failed condition; execution goes on.
void AssertFailedAt(const char* sourceFile, int32_t sourceLine, const char* expression);

// Each site gives its own file and line, and an assertion its expression as written.
#define RaiseFatal(message) RaiseFatalAt(__FILE__, __LINE__, (message))
#define Assert(condition) \
    ((condition) ? static_cast<void>(0) : AssertFailedAt(__FILE__, __LINE__, #condition))
