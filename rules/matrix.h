// Matrices are 4 x 4 floats in row order: element (r, c) is float 4r + c. Points are row
// vectors multiplied from the left, p' = p x M, so row 3 holds the translation; y points up;
// angles are radians. Every element of a product is computed in full and stored as a float.
#pragma once

#include <cmath>
#include <cstring>

// Pi once. The rig computes with the float nearest to it, as the host does; tools whose own
// arithmetic is in double take the double.
constexpr double kPiDouble = 3.14159265358979323846;
constexpr float kPi = static_cast<float>(kPiDouble);
constexpr float kTwoPi = static_cast<float>(2 * kPiDouble);
static_assert(kPi == 3.1415927f && kTwoPi == 6.2831855f, "the host's single-precision pi and 2 pi");

// Three floats: a point, a direction or three angles. The rules' own, so that they need no host.
struct Vec3 {
    float x;
    float y;
    float z;
};

struct Matrix4 {
    float m[16];

    float& at(int row, int column) { return m[4 * row + column]; }
    float at(int row, int column) const { return m[4 * row + column]; }

    static Matrix4 Identity() { return {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}; }

    static Matrix4 Load(const float* source) {
        Matrix4 result;
        std::memcpy(result.m, source, sizeof(result.m));
        return result;
    }
    void Store(float* target) const { std::memcpy(target, m, sizeof(m)); }
};

// The sine and cosine of one angle, taken together.
struct SineCosine {
    float sine;
    float cosine;
};

inline SineCosine SinCos(float angle) { return {std::sin(angle), std::cos(angle)}; }

// Rotations of a row vector by `angle` about the x, y and z axes.
inline Matrix4 Rx(float angle) {
    const SineCosine a = SinCos(angle);
    return {{1, 0, 0, 0, 0, a.cosine, a.sine, 0, 0, -a.sine, a.cosine, 0, 0, 0, 0, 1}};
}

inline Matrix4 Ry(float angle) {
    const SineCosine a = SinCos(angle);
    return {{a.cosine, 0, -a.sine, 0, 0, 1, 0, 0, a.sine, 0, a.cosine, 0, 0, 0, 0, 1}};
}

inline Matrix4 Rz(float angle) {
    const SineCosine a = SinCos(angle);
    return {{a.cosine, a.sine, 0, 0, -a.sine, a.cosine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// Row `row` of left x right.
inline void MultiplyRow(const Matrix4& left, const Matrix4& right, int row, float* out) {
    for (int column = 0; column < 4; ++column) {
        out[column] = left.at(row, 0) * right.at(0, column) + left.at(row, 1) * right.at(1, column) +
                      left.at(row, 2) * right.at(2, column) + left.at(row, 3) * right.at(3, column);
    }
}

inline Matrix4 Multiply(const Matrix4& left, const Matrix4& right) {
    Matrix4 result;
    for (int row = 0; row < 4; ++row) {
        MultiplyRow(left, right, row, &result.m[4 * row]);
    }
    return result;
}

// Blends angle a towards angle b by the fraction t along the shorter arc. Angles below zero are
// first turned once into [0, 2 pi); angles beyond one turn either way blend the long way.
inline float LerpAngle(float a, float b, float t) {
    if (a < 0.0f) {
        a = a + kTwoPi;
    }
    if (b < 0.0f) {
        b = b + kTwoPi;
    }
    float d = b - a;
    if (d < -kPi) {
        d = d + kTwoPi;
    }
    if (d > kPi) {
        d = d - kTwoPi;
    }
    return a + t * d;
}
