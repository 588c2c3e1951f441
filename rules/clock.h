// The rig's clock: keys are 15 a second, and a track of n keys plays one pass of n - 1 key spans,
// then starts again. Times of keys and passes are in double, as the tools show them; the rig's own
// clock is a float of seconds.
#pragma once

#include <cstdint>

constexpr float kKeysPerSecond = 15.0f;

// The time of key `index` from the first, in seconds and in milliseconds.
double KeySeconds(double index);
double KeyMilliseconds(double index);
// How many key spans fit `seconds`.
double KeySpans(double seconds);
// The length of one pass of a track of `keyCount` keys; zero without two keys.
double PassSeconds(uint64_t keyCount);

// The clock after `elapsedMs`, kept within one pass: the pose repeats with the length of a pass,
// so the clock picks the same pose and keeps the precision of a float. A clock that is not a
// time starts again at zero.
float AdvanceClock(float clock, uint32_t elapsedMs, int32_t keyCount);

// The segment a clock within one pass falls in: key `index` blends into key `index` + 1 by
// `fraction`. A one-key track holds key 0.
struct KeySegment {
    int32_t index;
    float fraction;
};

KeySegment KeySegmentAt(float clock, int32_t keyCount);
