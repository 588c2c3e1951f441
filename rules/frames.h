// The host's frame is glTF's with x mirrored: X = diag(-1, 1, 1, 1), its own inverse. A point
// crosses by the sign of its x; a bone reaches the host's world through X (rules/locator.h), and
// a world matrix crosses as X M X (the glTF tools, in double).
#pragma once

#include "rules/matrix.h"

constexpr float kFrameMirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A point of one frame in the other.
inline Vec3 MirroredPoint(const Vec3& point) { return {-point.x, point.y, point.z}; }

// M x X: a matrix in row vectors followed by the mirror, its column 0 turned. Written as sign
// changes, not as products with X: a product would turn -0 into +0. Inline, as the rig's other
// per-frame math: Realize places two locators through it every frame.
inline Matrix4 TimesMirror(const Matrix4& matrix) {
    Matrix4 mirrored = matrix;
    for (int row = 0; row < 4; ++row) {
        mirrored.at(row, 0) = -mirrored.at(row, 0);
    }
    return mirrored;
}
