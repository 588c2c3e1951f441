/*
 * Mirrors a key's position and angles, then derives the look from the angles.
 */
#include "rules/host_camera.h"

#include "rules/frames.h"

HostCamera HostCameraOfKey(const CameraKey& key) {
    return {HostCameraPosition({key.x, key.y, key.z}),
            LookDirection(HostCameraAngles({key.ax, key.ay, key.az}))};
}
