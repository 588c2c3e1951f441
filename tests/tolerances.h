// How close a result must come to its reference, in a few named tiers: every test uses these.
#pragma once

// Bit for bit: the same operations in the same order.
constexpr float kExact = 0.0f;
// A few roundings of single precision on values near 1.
constexpr float kRoundingTolerance = 1e-6f;
// A chain of float operations on a pose of unit size, against a reference in double.
constexpr float kPoseTolerance = 1e-5f;
// The same, on values in the hundreds, or after a sine near a multiple of pi.
constexpr float kScaledPoseTolerance = 1e-4f;
// A picture's coordinates, written with six significant digits.
constexpr float kDrawingTolerance = 1e-3f;
// A clock summed over many frames in single precision.
constexpr float kClockTolerance = 2e-3f;
// A value that went through an 8-bit normalized integer, or a pose a few milliseconds of motion
// away from another.
constexpr float kCoarseTolerance = 1e-2f;
// A few roundings of double precision, where a result never passes through a float.
constexpr double kDoubleRoundingTolerance = 1e-9;
