#include "tests/msvc_host/trapping_fpu.h"

#include <cstdio>

// The few kernel32 declarations the trap report needs.
struct ExceptionRecordHead {
    unsigned long code;
    unsigned long flags;
    void* next;
    void* address;
};
struct ExceptionPointers {
    ExceptionRecordHead* record;
    void* context;
};
using ExceptionHandler = long(__stdcall*)(ExceptionPointers* exception);
extern "C" {
__declspec(dllimport) void* __stdcall AddVectoredExceptionHandler(unsigned long first,
                                                                  ExceptionHandler handler);
__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);
}

namespace {

// The words of a process start: every exception masked.
constexpr uint16_t kMaskedX87Control = 0x027F;
constexpr uint32_t kMaskedMxcsr = 0x1F80;

void LoadWords(const FloatingPointWords& words) {
    asm volatile("fclex");
    asm volatile("fldcw %0" : : "m"(words.x87Control));
    asm volatile("ldmxcsr %0" : : "m"(words.mxcsr));
}

constexpr long kContinueSearch = 0;

// The codes of x87 faults (0xC000008D to 0xC0000093) and of SSE ones (0xC00002B4, 0xC00002B5).
bool IsFloatingPointTrap(unsigned long code) {
    return (code >= 0xC000008Dul && code <= 0xC0000093ul) || code == 0xC00002B4ul || code == 0xC00002B5ul;
}

long __stdcall ReportTrap(ExceptionPointers* exception) {
    if (!IsFloatingPointTrap(exception->record->code)) {
        return kContinueSearch;
    }
    // The report itself must not trap again.
    LoadWords({kMaskedX87Control, kMaskedMxcsr});
    std::printf("  trapped: exception 0x%08lX at %p\n", exception->record->code, exception->record->address);
    std::printf("FAIL (the run ends here)\n");
    std::fflush(stdout);
    ExitProcess(1);
}

}  // namespace

FloatingPointWords CurrentFloatingPointWords() {
    FloatingPointWords words = {};
    asm volatile("fnstcw %0" : "=m"(words.x87Control));
    asm volatile("stmxcsr %0" : "=m"(words.mxcsr));
    return words;
}

UnmaskedFloatingPoint::UnmaskedFloatingPoint() : saved_(CurrentFloatingPointWords()) {
    unmasked_.x87Control = static_cast<uint16_t>(saved_.x87Control & ~kX87TrapMasks);
    unmasked_.mxcsr = saved_.mxcsr & ~kSseTrapMasks & ~kSseFlags;
    LoadWords(unmasked_);
}

UnmaskedFloatingPoint::~UnmaskedFloatingPoint() { LoadWords(saved_); }

void ReportFloatingPointTraps() {
    static bool installed = false;
    if (!installed) {
        // First in line, before any handler of the runtime's sees the fault.
        AddVectoredExceptionHandler(1, ReportTrap);
        installed = true;
    }
}
