/*
 * Provides the single-precision matrix and angle arithmetic: rotations take their terms from
 * SinCos, and Multiply builds a product one MultiplyRow at a time.
 */
#include "rules/matrix.h"

#include <cmath>
#include <cstring>

Matrix4 Matrix4::Load(const float* source) {
    Matrix4 result;
    std::memcpy(result.m, source, sizeof(result.m));
    return result;
}

void Matrix4::Store(float* target) const { std::memcpy(target, m, sizeof(m)); }

SineCosine SinCos(float angle) { return {std::sin(angle), std::cos(angle)}; }

Matrix4 Rx(float angle) {
    const SineCosine a = SinCos(angle);
    return {{1, 0, 0, 0, 0, a.cosine, a.sine, 0, 0, -a.sine, a.cosine, 0, 0, 0, 0, 1}};
}

// The minus sits in row 0, so a quarter turn takes +x to -z.
Matrix4 Ry(float angle) {
    const SineCosine a = SinCos(angle);
    return {{a.cosine, 0, -a.sine, 0, 0, 1, 0, 0, a.sine, 0, a.cosine, 0, 0, 0, 0, 1}};
}

Matrix4 Rz(float angle) {
    const SineCosine a = SinCos(angle);
    return {{a.cosine, a.sine, 0, 0, -a.sine, a.cosine, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
}

// `out` must not overlap either matrix: a column is written before the later ones read their
// inputs.
void MultiplyRow(const Matrix4& left, const Matrix4& right, int row, float* out) {
    for (int column = 0; column < 4; ++column) {
        out[column] = left.at(row, 0) * right.at(0, column) + left.at(row, 1) * right.at(1, column) +
                      left.at(row, 2) * right.at(2, column) + left.at(row, 3) * right.at(3, column);
    }
}

Matrix4 Multiply(const Matrix4& left, const Matrix4& right) {
    Matrix4 result;
    for (int row = 0; row < 4; ++row) {
        MultiplyRow(left, right, row, &result.m[4 * row]);
    }
    return result;
}

// From -0.1 to 0.1, a becomes about 6.183 and d about -6.083, which turns into 0.2. The result is
// not wrapped back, so it can pass 2 pi.
float LerpAngle(float a, float b, float t) {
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
