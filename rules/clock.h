// The rig's clock: keys are 15 a second, and a track of n keys plays one pass of n - 1 key spans,
// then starts again. Times of keys and passes are in double, as the tools show them; the rig's own
// clock is a float of seconds.
#pragma once

#include <cmath>
#include <cstdint>

constexpr float kKeysPerSecond = 15.0f;
// Milliseconds to the clock's seconds, as a float product.
constexpr float kMillisecondFactor = 0.001f;

// The time of key `index` from the first, in seconds and in milliseconds.
inline double KeySeconds(double index) { return index / static_cast<double>(kKeysPerSecond); }
double KeyMilliseconds(double index);
// How many key spans fit `seconds`.
double KeySpans(double seconds);
// The length of one pass of a track of `keyCount` keys; zero without two keys.
inline double PassSeconds(uint64_t keyCount) {
    return keyCount >= 2 ? KeySeconds(static_cast<double>(keyCount - 1)) : 0.0;
}

// True when the clock's key position, as playback computes it, falls in one of the track's
// segments: the end of a pass is where it stops doing so.
inline bool IsWithinPass(float clock, int32_t keyCount) {
    return clock >= 0.0f && static_cast<double>(clock * kKeysPerSecond) < static_cast<double>(keyCount - 1);
}

// The clock after `elapsedMs`, kept within one pass: the pose repeats with the length of a pass,
// so the clock picks the same pose and keeps the precision of a float. A clock that is not a
// time starts again at zero. Inline, as the rest of the rig's per-frame math: Execute runs it
// every frame.
inline float AdvanceClock(float clock, uint32_t elapsedMs, int32_t keyCount) {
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

// The segment a clock within one pass falls in: key `index` blends into key `index` + 1 by
// `fraction`. A one-key track holds key 0.
struct KeySegment {
    int32_t index;
    float fraction;
};

inline KeySegment KeySegmentAt(float clock, int32_t keyCount) {
    if (keyCount < 2) {
        return {0, 0.0f};
    }
    const float scaled = clock * kKeysPerSecond;
    const float whole = std::floor(scaled);
    return {static_cast<int32_t>(whole), scaled - whole};
}
