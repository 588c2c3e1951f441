// The tests' own account of where a key puts the host's camera, in double and written from the
// rule rather than from the product's code: x and the three angles change sign, the yaw turns by a
// further half turn, and the camera looks along (cos X sin Y, -sin X, cos X cos Y).
#pragma once

#include <cmath>

#include "shotrig/camera_key.h"

struct ReferenceCamera {
    double eye[3];
    double look[3];
};

inline ReferenceCamera ReferenceCameraOfKey(const CameraKey& key) {
    const double pi = 3.14159265358979323846;
    const double pitch = -static_cast<double>(key.ax);
    const double yaw = -static_cast<double>(key.ay) - pi;
    return {{-static_cast<double>(key.x), key.y, key.z},
            {std::cos(pitch) * std::sin(yaw), -std::sin(pitch), std::cos(pitch) * std::cos(yaw)}};
}
