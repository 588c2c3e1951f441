// The floating-point settings of a game that unmasks invalid, zero-divide and overflow, in the
// x87 control word and in SSE's MXCSR, for the span of one object.
#pragma once

#include <cstdint>

struct FloatingPointWords {
    uint16_t x87Control;
    uint32_t mxcsr;
};

FloatingPointWords CurrentFloatingPointWords();

class UnmaskedFloatingPoint {
public:
    // Clears the pending exceptions, then unmasks.
    UnmaskedFloatingPoint();
    UnmaskedFloatingPoint(const UnmaskedFloatingPoint&) = delete;
    UnmaskedFloatingPoint& operator=(const UnmaskedFloatingPoint&) = delete;
    // Puts back the words found at construction.
    ~UnmaskedFloatingPoint();

    const FloatingPointWords& saved() const { return saved_; }
    const FloatingPointWords& unmasked() const { return unmasked_; }

private:
    FloatingPointWords saved_;
    FloatingPointWords unmasked_;
};

// The masks of invalid, zero-divide and overflow in each word.
constexpr uint16_t kX87TrapMasks = 0x0001u | 0x0004u | 0x0008u;
constexpr uint32_t kSseTrapMasks = 0x0080u | 0x0200u | 0x0400u;
// MXCSR's sticky exception flags.
constexpr uint32_t kSseFlags = 0x003Fu;

// From here on a floating-point trap anywhere in the process prints its code and address and
// ends the run with exit 1.
void ReportFloatingPointTraps();
