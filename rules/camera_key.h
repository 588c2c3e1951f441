// One camera key, the same in a track file and in memory: a position, then three angles in
// radians, each a little-endian IEEE single.
#pragma once

#include <cstdint>

struct CameraKey {
    float x;
    float y;
    float z;
    float ax;
    float ay;
    float az;
};

static_assert(sizeof(CameraKey) == 24, "a camera key is six 32-bit floats");

constexpr uint32_t kCameraKeySize = sizeof(CameraKey);
