// Tracks made from a few parameters: an orbit round the model and a straight line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rules/camera_key.h"

namespace tools {

struct OrbitParameters {
    double radius = 5.0;
    double height = 1.0;
    uint32_t keys = 151;
    double turns = 1.0;
    double pitch = 0.0;
};

struct LineParameters {
    double from[3] = {-5, 1, 5};
    double to[3] = {5, 1, 5};
    uint32_t keys = 31;
    double yaw = 0.0;
    double pitch = 0.0;
};

// Every parameter finite and within a 32-bit float, and a key count from 2 to what a playable
// file holds; the error names the flag.
bool CheckOrbit(const OrbitParameters& parameters, std::string* error);
bool CheckLine(const LineParameters& parameters, std::string* error);

// A circle round the model's origin, every key looking at the model's axis.
CameraKey OrbitKey(const OrbitParameters& parameters, uint32_t index);
CameraKey LineKey(const LineParameters& parameters, uint32_t index);
// Fewer than two keys are made two.
uint32_t GeneratedKeyCount(uint32_t keys);
std::vector<CameraKey> MakeOrbit(const OrbitParameters& parameters);
std::vector<CameraKey> MakeLine(const LineParameters& parameters);

}  // namespace tools
