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

// The source site of the call, filled in by the compiler at each call.
#define HOST_CALL_SITE_FILE __builtin_FILE()
#define HOST_CALL_SITE_LINE __builtin_LINE()

// Traces the raise and throws _EXS with code 0. Never returns. The file and line are those of
// the raise site.
[[noreturn]] void RaiseFatal(const char* message, const char* sourceFile = HOST_CALL_SITE_FILE,
                             int32_t sourceLine = HOST_CALL_SITE_LINE);

// When `condition` is false, writes one trace line naming the site and `expression`, the
// condition as written there; execution goes on either way.
void Assert(bool condition, const char* expression, const char* sourceFile = HOST_CALL_SITE_FILE,
            int32_t sourceLine = HOST_CALL_SITE_LINE);
