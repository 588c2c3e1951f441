// How a track's pose becomes the host's camera, in the followed model's frame: x and all three
// angles change sign and the yaw turns by a further half turn; the camera looks along row 2 of
// its matrix. Playback, the tools and the pictures all go through these functions.
#pragma once

#include <cstdint>

#include "rules/camera_key.h"
#include "rules/camera_matrix.h"
#include "rules/clock.h"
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

// `keys` holds `keyCount` keys, one at least; a one-key track holds key 0. Inline, as the math it
// stands on: Execute places the camera through it and ViewOfPose every frame.
inline HostPose HostPoseAt(const CameraKey* keys, int32_t keyCount, float clock) {
    const KeySegment segment = KeySegmentAt(clock, keyCount);
    const CameraKey& cur = keys[segment.index];
    const CameraKey& next = keys[keyCount >= 2 ? segment.index + 1 : segment.index];
    const float fraction = segment.fraction;
    const float rest = 1.0f - fraction;
    return {HostCameraPosition({fraction * next.x + rest * cur.x, fraction * next.y + rest * cur.y,
                                fraction * next.z + rest * cur.z}),
            HostCameraAngles({LerpAngle(cur.ax, next.ax, fraction), LerpAngle(cur.ay, next.ay, fraction),
                              LerpAngle(cur.az, next.az, fraction)})};
}

// What the render service is handed for a pose in the frame `world`: the eye and the point one
// unit along the look. The up is always (0, 1, 0).
struct CameraView {
    Vec3 eye;
    Vec3 target;
};

inline CameraView ViewOfPose(const HostPose& pose, const Matrix4& world) {
    // Only rows 2 and 3 of R x M reach the camera; the roll Z shapes rows 0 and 1 alone.
    const Matrix4 camera = CameraMatrixLookRows(pose.angles, pose.position);
    float look[4];
    float place[4];
    MultiplyRow(camera, world, 2, look);
    MultiplyRow(camera, world, 3, place);
    const Vec3 eye{place[0], place[1], place[2]};
    return {eye, {eye.x + look[0], eye.y + look[1], eye.z + look[2]}};
}
