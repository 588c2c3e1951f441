// How a track's pose becomes the host's camera, in the followed model's frame: x and all three
// angles change sign and the yaw turns by a further half turn; the camera looks along row 2 of
// its matrix. Playback, the tools and the pictures all go through these functions.
#pragma once

#include "host/services.h"
#include "shotrig/camera_key.h"
#include "shotrig/matrix.h"

inline Vector3 HostCameraPosition(const Vector3& keyPosition) {
    return {-keyPosition.x, keyPosition.y, keyPosition.z};
}

inline Vector3 HostCameraAngles(const Vector3& keyAngles) {
    return {-keyAngles.x, -keyAngles.y - kPi, -keyAngles.z};
}

// Where a camera with the host's angles looks: (cos X sin Y, -sin X, cos X cos Y).
inline Vector3 LookDirection(const Vector3& hostAngles) {
    const SineCosine x = SinCos(hostAngles.x);
    const SineCosine y = SinCos(hostAngles.y);
    return {x.cosine * y.sine, -x.sine, x.cosine * y.cosine};
}

struct HostCamera {
    Vector3 eye;
    Vector3 look;
};

// One key as the host's camera, before the model's world matrix and the eye height.
inline HostCamera HostCameraOfKey(const CameraKey& key) {
    return {HostCameraPosition({key.x, key.y, key.z}),
            LookDirection(HostCameraAngles({key.ax, key.ay, key.az}))};
}
