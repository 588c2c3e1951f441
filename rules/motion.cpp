#include "rules/motion.h"

#include <cmath>

namespace {

constexpr double kMicrosecondsASecond = 1e6;
// Frame times at or past this many milliseconds are past every key a motion can hold: the last
// key of the longest motion at the least rate stands far before it, and the product with 1000
// still fits 64 bits.
constexpr uint64_t kPastEveryKeyMs = uint64_t{1} << 53;

}  // namespace

bool IsMotionRate(double rate) { return rate >= kLeastMotionRate && rate <= kMostMotionRate; }

uint64_t MotionKeyMicroseconds(uint64_t index, double rate) {
    return static_cast<uint64_t>(std::llround(static_cast<double>(index) * kMicrosecondsASecond / rate));
}

uint64_t MotionKeyAt(uint64_t timeMs, double rate, uint64_t keyCount) {
    const uint64_t last = keyCount == 0 ? 0 : keyCount - 1;
    if (timeMs >= kPastEveryKeyMs) {
        return last;
    }
    const uint64_t timeUs = timeMs * 1000;
    // The quotient is within a key of the answer; the integer times settle it.
    const double guess = std::floor(static_cast<double>(timeUs) * rate / kMicrosecondsASecond);
    uint64_t key = guess >= static_cast<double>(last) ? last : static_cast<uint64_t>(guess);
    while (key < last && MotionKeyMicroseconds(key + 1, rate) <= timeUs) {
        ++key;
    }
    while (key > 0 && MotionKeyMicroseconds(key, rate) > timeUs) {
        --key;
    }
    return key;
}
