// The camera a track places, worked out again in double from its geometry, apart from the
// module's code: positions blended linearly and angles along the shorter arc, the host's
// angles (x and the angles change sign, the yaw turns by a further half turn), the rotation
// Rz(Z) x Rx(X) x Ry(Y) for row vectors, and eye and target through a model's world matrix
// lifted by the eye height.
#pragma once

#include <array>
#include <cmath>

#include "rules/camera_key.h"

namespace reference {

// The half turn the host's yaw is turned by: single-precision pi, held in double.
constexpr double kPi = static_cast<double>(3.1415927f);
// The turn of the geometry itself.
const double kTruePi = std::acos(-1.0);

struct Vec3 {
    double x, y, z;
};

using Mat3 = std::array<std::array<double, 3>, 3>;

inline Mat3 Multiply(const Mat3& left, const Mat3& right) {
    Mat3 result{};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 3; ++column) {
            for (int k = 0; k < 3; ++k) {
                result[row][column] += left[row][k] * right[k][column];
            }
        }
    }
    return result;
}

inline Mat3 RotationX(double a) {
    return {{{1, 0, 0}, {0, std::cos(a), std::sin(a)}, {0, -std::sin(a), std::cos(a)}}};
}
inline Mat3 RotationY(double a) {
    return {{{std::cos(a), 0, -std::sin(a)}, {0, 1, 0}, {std::sin(a), 0, std::cos(a)}}};
}
inline Mat3 RotationZ(double a) {
    return {{{std::cos(a), std::sin(a), 0}, {-std::sin(a), std::cos(a), 0}, {0, 0, 1}}};
}

// Roll Z first, then pitch X, then yaw Y.
inline Mat3 CameraRotation(const Vec3& angles) {
    return Multiply(Multiply(RotationZ(angles.z), RotationX(angles.x)), RotationY(angles.y));
}

// Angle a turned towards b by the fraction t of the shorter arc between them, from the
// geometry alone: the signed difference brought into [-pi, pi] by a remainder of whole turns.
// The rig's blend may leave whole turns in its result, so compare directions (the camera, or
// angles modulo a turn), never the raw numbers; and no reference is meant for a half turn,
// where the two arcs are equally short.
inline double ShorterArcBlend(double a, double b, double t) {
    return a + t * std::remainder(b - a, 2 * kTruePi);
}

// How far angle `a` is from angle `b`, in whole turns removed: 0 for the same direction.
inline double AngleApart(double a, double b) { return std::fabs(std::remainder(a - b, 2 * kTruePi)); }

struct Pose {
    Vec3 position;
    Vec3 angles;
};

// The host's pose a fraction f of the way from key `cur` to key `next`.
inline Pose HostPose(const CameraKey& cur, const CameraKey& next, double f) {
    const auto lerp = [f](double a, double b) { return f * b + (1 - f) * a; };
    return {{-lerp(cur.x, next.x), lerp(cur.y, next.y), lerp(cur.z, next.z)},
            {-ShorterArcBlend(cur.ax, next.ax, f), -ShorterArcBlend(cur.ay, next.ay, f) - kPi,
             -ShorterArcBlend(cur.az, next.az, f)}};
}

struct Camera {
    Vec3 eye;
    Vec3 target;
};

// Where the camera of `pose` stands and looks in the frame of `world` (16 floats in row order),
// its translation lifted along y by `eyeHeight`.
inline Camera CameraInWorld(const Pose& pose, const float* world, double eyeHeight) {
    const Mat3 rotation = CameraRotation(pose.angles);
    const double place[3] = {pose.position.x, pose.position.y, pose.position.z};
    double eye[3];
    double look[3];
    for (int column = 0; column < 3; ++column) {
        eye[column] = world[12 + column] + (column == 1 ? eyeHeight : 0.0);
        look[column] = 0;
        for (int row = 0; row < 3; ++row) {
            eye[column] += place[row] * world[4 * row + column];
            look[column] += rotation[2][row] * world[4 * row + column];
        }
    }
    return {{eye[0], eye[1], eye[2]}, {eye[0] + look[0], eye[1] + look[1], eye[2] + look[2]}};
}

}  // namespace reference
