/*
 * Computes camera keys for an orbit or a straight line, each from the parameters and its index
 * alone. The Make functions step the index from 0 to the generated count, and the key functions
 * take the same count, so the last key lands on the end of the path. Nothing here calls the Check
 * functions: a caller runs them first, because the key functions narrow doubles to floats without
 * testing them.
 */
#include "tools/formats/track_generators.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "rules/matrix.h"
#include "tools/formats/track_file.h"
#include "tools/text/float_text.h"

namespace tools {

namespace {

constexpr double kTurn = 2 * kPiDouble;

// A double beyond FLT_MAX has no defined conversion to float, so the range is tested as well as
// finiteness. The error is written only on failure.
bool CheckValue(const char* flag, double value, std::string* error) {
    if (std::isfinite(value) && std::fabs(value) <= FLT_MAX) {
        return true;
    }
    *error =
        std::string(flag) + ": " + ShortNumberText(value) + " is not a finite number a 32-bit float can hold";
    return false;
}

bool CheckKeys(uint32_t keys, std::string* error) {
    if (keys >= 2 && keys <= kMostPlayableKeys) {
        return true;
    }
    *error = "--keys: " + std::to_string(keys) + " is outside 2 to " + std::to_string(kMostPlayableKeys) +
             " (" + kTrackSizeLimitReason + ")";
    return false;
}

}  // namespace

bool CheckOrbit(const OrbitParameters& parameters, std::string* error) {
    // Evaluation stops at the first failure, so the error names the first bad flag in this order.
    return CheckValue("--radius", parameters.radius, error) &&
           CheckValue("--height", parameters.height, error) &&
           CheckValue("--turns", parameters.turns, error) && CheckValue("--pitch", parameters.pitch, error) &&
           CheckKeys(parameters.keys, error);
}

bool CheckLine(const LineParameters& parameters, std::string* error) {
    for (size_t axis = 0; axis < 3; ++axis) {
        if (!CheckValue("--from", parameters.from[axis], error) ||
            !CheckValue("--to", parameters.to[axis], error)) {
            return false;
        }
    }
    return CheckValue("--yaw", parameters.yaw, error) && CheckValue("--pitch", parameters.pitch, error) &&
           CheckKeys(parameters.keys, error);
}

// Two is the smallest count that keeps count - 1, the divisor in both key functions, above zero.
uint32_t GeneratedKeyCount(uint32_t keys) { return std::max<uint32_t>(keys, 2); }

CameraKey OrbitKey(const OrbitParameters& parameters, uint32_t index) {
    const uint32_t count = GeneratedKeyCount(parameters.keys);
    const double turn = parameters.turns * kTurn * index / (count - 1);
    // With the default 151 keys, index 75 gives pi and index 150 a whole turn, which wraps to 0
    // like the first key. fmod keeps the sign, so negative turns give angles of zero or below.
    double angle = std::fmod(turn, kTurn);
    // Keep the stored float below one turn: the blend does not reduce angles of 2 pi or more.
    if (static_cast<float>(angle) >= static_cast<float>(kTurn)) {
        angle = 0.0;
    }
    // Taken after the wrap, so that position and yaw come from the same angle.
    const double x = parameters.radius * std::sin(angle);
    const double z = parameters.radius * std::cos(angle);
    // With yaw equal to the angle round the circle, the camera looks at the model's axis.
    return {static_cast<float>(x),     static_cast<float>(parameters.height),
            static_cast<float>(z),     static_cast<float>(parameters.pitch),
            static_cast<float>(angle), 0.0f};
}

CameraKey LineKey(const LineParameters& parameters, uint32_t index) {
    const uint32_t count = GeneratedKeyCount(parameters.keys);
    // Runs from 0 at the first key to 1 at the last: of 31 keys, index 15 gives 0.5, and the
    // default ends then put x at -5 + 0.5 * 10 = 0.
    const double t = static_cast<double>(index) / (count - 1);
    float position[3];
    for (size_t axis = 0; axis < 3; ++axis) {
        position[axis] =
            static_cast<float>(parameters.from[axis] + t * (parameters.to[axis] - parameters.from[axis]));
    }
    return {position[0],
            position[1],
            position[2],
            static_cast<float>(parameters.pitch),
            static_cast<float>(parameters.yaw),
            0.0f};
}

std::vector<CameraKey> MakeOrbit(const OrbitParameters& parameters) {
    std::vector<CameraKey> keys;
    for (uint32_t index = 0; index < GeneratedKeyCount(parameters.keys); ++index) {
        keys.push_back(OrbitKey(parameters, index));
    }
    return keys;
}

std::vector<CameraKey> MakeLine(const LineParameters& parameters) {
    std::vector<CameraKey> keys;
    for (uint32_t index = 0; index < GeneratedKeyCount(parameters.keys); ++index) {
        keys.push_back(LineKey(parameters, index));
    }
    return keys;
}

}  // namespace tools
