// A followed model's motion: keys at a fixed rate from time zero, key k standing at k / rate
// seconds, counted in whole microseconds so that a frame's whole milliseconds meet a key's time
// exactly where they should (key 1 of a 1000/33 rate at 33 ms). A frame's time shows the last key
// at or before it, unblended: a key is where the model is, and a blend of two world matrices is
// no pose the model had. Past the last key the model holds it, as a glTF animation holds its last
// value.
#pragma once

#include <cstdint>

// Keys a second a motion may have: from one key in 1000 seconds to one key a microsecond.
constexpr double kLeastMotionRate = 0.001;
constexpr double kMostMotionRate = 1000000.0;

// A finite rate within the bounds above (false for NaN).
bool IsMotionRate(double rate);

// The time of key `index` of a motion at `rate`, in microseconds from the first.
uint64_t MotionKeyMicroseconds(uint64_t index, double rate);

// The key a frame at `timeMs` shows, of a motion of `keyCount` keys (at least one) at `rate`.
uint64_t MotionKeyAt(uint64_t timeMs, double rate, uint64_t keyCount);
