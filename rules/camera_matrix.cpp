/*
 * Multiplies the three rotations in order, then writes the position over row 3.
 */
#include "rules/camera_matrix.h"

Matrix4 CameraMatrix(const Vec3& angles, const Vec3& position) {
    Matrix4 camera = Multiply(Multiply(Rz(angles.z), Rx(angles.x)), Ry(angles.y));
    camera.at(3, 0) = position.x;
    camera.at(3, 1) = position.y;
    camera.at(3, 2) = position.z;
    return camera;
}
