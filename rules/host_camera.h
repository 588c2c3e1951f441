// How a track's pose becomes the host's camera, in the followed model's frame: x and all three
// angles change sign and the yaw turns by a further half turn; the camera looks along row 2 of
// its matrix. Playback, the tools and the pictures all go through these functions.
#pragma once

#include <cstdint>

#include "rules/camera_key.h"
#include "rules/camera_matrix.h"
#include "rules/frames.h"
#include "rules/matrix.h"

// A key is a camera in glTF's frame; the host sees it in the mirror.
inline Vec3 HostCameraPosition(const Vec3& keyPosition) { return MirroredPoint(keyPosition); }
inline Vec3 HostCameraAngles(const Vec3& keyAngles) {
    return {-keyAngles.x, -keyAngles.y - kPi, -keyAngles.z};
}

struct HostCamera {
    Vec3 eye;
    Vec3 look;
};

// One key as the host's camera, before the model's world matrix and the eye height.
HostCamera HostCameraOfKey(const CameraKey& key);

// The pose a track holds at a clock within one pass (rules/clock.h), in the host's terms: keys
// blended (positions linearly, angles along the short arc), then turned into the host's frame.
struct HostPose {
    Vec3 position;
    Vec3 angles;
};

// `keys` holds `keyCount` keys, one at least; a one-key track holds key 0.
HostPose HostPoseAt(const CameraKey* keys, int32_t keyCount, float clock);

// What the render service is handed for a pose in the frame `world`: the eye and the point one
// unit along the look. The up is always (0, 1, 0).
struct CameraView {
    Vec3 eye;
    Vec3 target;
};

CameraView ViewOfPose(const HostPose& pose, const Matrix4& world);
