// The camera matrix R of a pose: angles X (pitch), Y (yaw), Z (roll) and position P.
// Its upper 3 x 3 block is Rz(Z) x Rx(X) x Ry(Y); row 3 is P.
#pragma once

#include <cmath>

#include "host/services.h"
#include "shotrig/matrix.h"

// Rows 2 and 3 of R, the only rows that reach the render service; rows 0 and 1 stay identity.
inline Matrix4 CameraMatrixLookRows(const Vector3& angles, const Vector3& position) {
    const float sx = std::sin(angles.x);
    const float cx = std::cos(angles.x);
    const float sy = std::sin(angles.y);
    const float cy = std::cos(angles.y);
    Matrix4 camera = Matrix4::Identity();
    camera.at(2, 0) = cx * sy;
    camera.at(2, 1) = -sx;
    camera.at(2, 2) = cx * cy;
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}

inline Matrix4 CameraMatrix(const Vector3& angles, const Vector3& position) {
    Matrix4 camera = CameraMatrixLookRows(angles, position);
    const float sx = std::sin(angles.x);
    const float cx = std::cos(angles.x);
    const float sy = std::sin(angles.y);
    const float cy = std::cos(angles.y);
    const float sz = std::sin(angles.z);
    const float cz = std::cos(angles.z);
    camera.at(0, 0) = cy * cz + sx * sy * sz;
    camera.at(0, 1) = cx * sz;
    camera.at(0, 2) = sx * cy * sz - sy * cz;
    camera.at(1, 0) = sx * sy * cz - cy * sz;
    camera.at(1, 1) = cx * cz;
    camera.at(1, 2) = sx * cy * cz + sy * sz;
    return camera;
}
