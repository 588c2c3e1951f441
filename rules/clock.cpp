#include "rules/clock.h"

#include <cmath>

namespace {

constexpr float kMillisecondFactor = 0.001f;

// True when the clock's key position, as playback computes it, falls in one of the track's
// segments: the end of a pass is where it stops doing so.
bool IsWithinPass(float clock, int32_t keyCount) {
    return clock >= 0.0f && static_cast<double>(clock * kKeysPerSecond) < static_cast<double>(keyCount - 1);
}

}  // namespace

double KeySeconds(double index) { return index / static_cast<double>(kKeysPerSecond); }

double KeyMilliseconds(double index) { return index * 1000.0 / static_cast<double>(kKeysPerSecond); }

double KeySpans(double seconds) { return seconds * static_cast<double>(kKeysPerSecond); }

double PassSeconds(uint64_t keyCount) {
    return keyCount >= 2 ? KeySeconds(static_cast<double>(keyCount - 1)) : 0.0;
}

float AdvanceClock(float clock, uint32_t elapsedMs, int32_t keyCount) {
    // The plain single-precision sum; only the reduction below is in double.
    const float advanced = clock + static_cast<float>(elapsedMs) * kMillisecondFactor;
    if (!std::isfinite(advanced)) {
        return 0.0f;
    }
    // A one-key track has no pass to wrap.
    if (keyCount < 2 || IsWithinPass(advanced, keyCount)) {
        return advanced;
    }
    const double pass = PassSeconds(static_cast<uint64_t>(keyCount));
    double remainder = std::fmod(static_cast<double>(advanced), pass);
    remainder = remainder < 0.0 ? remainder + pass : remainder;
    const float wrapped = static_cast<float>(remainder);
    // A remainder that rounds up to the whole pass is the start of the next one.
    return IsWithinPass(wrapped, keyCount) ? wrapped : 0.0f;
}

KeySegment KeySegmentAt(float clock, int32_t keyCount) {
    if (keyCount < 2) {
        return {0, 0.0f};
    }
    const float scaled = clock * kKeysPerSecond;
    const float whole = std::floor(scaled);
    return {static_cast<int32_t>(whole), scaled - whole};
}
