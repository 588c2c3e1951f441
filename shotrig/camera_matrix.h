// The camera matrix R of a pose: angles X (pitch), Y (yaw), Z (roll) and position P. Its
// upper 3 x 3 block is Rz(Z) x Rx(X) x Ry(Y), roll first, then pitch, then yaw; row 3 is P.
#pragma once

#include "host/services.h"
#include "shotrig/host_camera.h"
#include "shotrig/matrix.h"

inline Matrix4 CameraMatrix(const Vector3& angles, const Vector3& position) {
    Matrix4 camera = Multiply(Multiply(Rz(angles.z), Rx(angles.x)), Ry(angles.y));
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}

// Rows 2 and 3 of R written out, the only rows that reach the render service: row 2 is the
// look direction and does not depend on the roll. Rows 0 and 1 stay those of the identity.
inline Matrix4 CameraMatrixLookRows(const Vector3& angles, const Vector3& position) {
    const Vector3 look = LookDirection(angles);
    Matrix4 camera = Matrix4::Identity();
    camera.at(2, 0) = look.x;
    camera.at(2, 1) = look.y;
    camera.at(2, 2) = look.z;
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}
