// The one point and the one matrix of everything outside the module. A point is the host's
// Vector3; a matrix is stored as the host keeps it, 16 floats in row order, points as row vectors
// (p' = p x M), translation in row 3, y up. Arithmetic loads it into the rig's Matrix4.
#pragma once

#include <array>

#include "host/services.h"

namespace records {

using Point = Vector3;
using Matrix16 = std::array<float, 16>;

constexpr Matrix16 kIdentityMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace records
