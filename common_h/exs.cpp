#include "common_h/exs.h"

#include <cstring>

#include "common_h/host_pointers.h"
#include "host/system_interface.h"

namespace {

constexpr char kRaiseHeading[] = "User Rised Exception";
constexpr char kRaiseSiteFormat[] = "%s line %d";
constexpr char kAssertFormat[] = "Assert failed in %s line %d, expression string %s";

}  // namespace

#if defined(_MSC_VER)
// Microsoft's ABI: the leg's own throw (module/msvc/exs_throw.cpp), caught by a host whatever
// class-key its header gives _EXS.
[[noreturn]] void ThrowToHost(const _EXS& raised);
#endif

void RaiseFatal(const char* message, const char* sourceFile, int32_t sourceLine) {
    SystemPointer->ExceptionRaised();
    SystemPointer->Trace(kRaiseHeading);
    SystemPointer->Trace(kRaiseSiteFormat, sourceFile, static_cast<int>(sourceLine));
    // The message is its own format line; one that holds '%' goes out as plain text instead,
    // so that it can never read arguments that are not there.
    const char* line = message != nullptr ? message : kUnknownExsText;
    if (std::strchr(line, '%') == nullptr) {
        SystemPointer->Trace(line);
    } else {
        SystemPointer->Trace("%s", line);
    }
#if defined(_MSC_VER)
    ThrowToHost(_EXS(kFatalErrorCode, message));
#else
    throw _EXS(kFatalErrorCode, message);
#endif
}

void Assert(bool condition, const char* expression, const char* sourceFile, int32_t sourceLine) {
    if (condition) {
        return;
    }
    SystemPointer->Trace(kAssertFormat, sourceFile, static_cast<int>(sourceLine), expression);
}
