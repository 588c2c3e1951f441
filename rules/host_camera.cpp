#include "rules/host_camera.h"

#include "rules/clock.h"
#include "rules/frames.h"

HostCamera HostCameraOfKey(const CameraKey& key) {
    return {HostCameraPosition({key.x, key.y, key.z}),
            LookDirection(HostCameraAngles({key.ax, key.ay, key.az}))};
}

HostPose HostPoseAt(const CameraKey* keys, int32_t keyCount, float clock) {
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

CameraView ViewOfPose(const HostPose& pose, const Matrix4& world) {
    // Only rows 2 and 3 of R x M reach the camera; the roll Z shapes rows 0 and 1 alone.
    const Matrix4 camera = CameraMatrixLookRows(pose.angles, pose.position);
    float look[4];
    float place[4];
    MultiplyRow(camera, world, 2, look);
    MultiplyRow(camera, world, 3, place);
    const Vec3 eye{place[0], place[1], place[2]};
    return {eye, {eye.x + look[0], eye.y + look[1], eye.z + look[2]}};
}
