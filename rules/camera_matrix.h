// The camera matrix R of a pose: angles X (pitch), Y (yaw), Z (roll) and position P. Its
// upper 3 x 3 block is Rz(Z) x Rx(X) x Ry(Y), roll first, then pitch, then yaw; row 3 is P.
#pragma once

#include "rules/matrix.h"

Matrix4 CameraMatrix(const Vec3& angles, const Vec3& position);

// Where a camera with these angles looks, row 2 of R: (cos X sin Y, -sin X, cos X cos Y).
inline Vec3 LookDirection(const Vec3& angles) {
    const SineCosine x = SinCos(angles.x);
    const SineCosine y = SinCos(angles.y);
    return {x.cosine * y.sine, -x.sine, x.cosine * y.cosine};
}

// Rows 2 and 3 of R written out, the only rows that reach the render service: row 2 is the
// look direction and does not depend on the roll. Rows 0 and 1 stay those of the identity.
inline Matrix4 CameraMatrixLookRows(const Vec3& angles, const Vec3& position) {
    const Vec3 look = LookDirection(angles);
    Matrix4 camera = Matrix4::Identity();
    camera.at(2, 0) = look.x;
    camera.at(2, 1) = look.y;
    camera.at(2, 2) = look.z;
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}
