// The host's frame is glTF's with x mirrored: X = diag(-1, 1, 1, 1), its own inverse. A point
// crosses by the sign of its x; a bone reaches the host's world through X (rules/locator.h), and
// a world matrix crosses as X M X (the glTF tools, in double).
#pragma once

#include "rules/matrix.h"

constexpr float kFrameMirror[16] = {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A point of one frame in the other.
inline Vec3 MirroredPoint(const Vec3& point) { return {-point.x, point.y, point.z}; }

// M x X: a matrix in row vectors followed by the mirror, its column 0 turned.
Matrix4 TimesMirror(const Matrix4& matrix);
