#include "rules/camera_matrix.h"

Matrix4 CameraMatrix(const Vec3& angles, const Vec3& position) {
    Matrix4 camera = Multiply(Multiply(Rz(angles.z), Rx(angles.x)), Ry(angles.y));
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}

Vec3 LookDirection(const Vec3& angles) {
    const SineCosine x = SinCos(angles.x);
    const SineCosine y = SinCos(angles.y);
    return {x.cosine * y.sine, -x.sine, x.cosine * y.cosine};
}

Matrix4 CameraMatrixLookRows(const Vec3& angles, const Vec3& position) {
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
