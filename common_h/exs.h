// Error reporting: the fatal raise and the assertion line. The record raised is the host's.
#pragma once

#include <cstdint>

#include "host/exs.h"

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
