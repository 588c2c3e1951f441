// Matrices are 4 x 4 floats in row order: element (r, c) is float 4r + c. Points are row
// vectors multiplied from the left, p' = p x M, so row 3 holds the translation; y points up;
// angles are radians. Every element of a product is computed in full and stored as a float.
#pragma once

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

    static Matrix4 Load(const float* source);
    void Store(float* target) const;
};

// The sine and cosine of one angle, taken together.
struct SineCosine {
    float sine;
    float cosine;
};

SineCosine SinCos(float angle);

// Rotations of a row vector by `angle` about the x, y and z axes.
Matrix4 Rx(float angle);
Matrix4 Ry(float angle);
Matrix4 Rz(float angle);

// Row `row` of left x right.
void MultiplyRow(const Matrix4& left, const Matrix4& right, int row, float* out);
Matrix4 Multiply(const Matrix4& left, const Matrix4& right);

// Blends angle a towards angle b by the fraction t along the shorter arc. Angles below zero are
// first turned once into [0, 2 pi); angles beyond one turn either way blend the long way.
float LerpAngle(float a, float b, float t);
