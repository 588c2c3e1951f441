// Where a model's skeleton puts things in the world: a bone B of the model, as the host keeps
// it, reaches the world through the mirror X = diag(-1, 1, 1, 1) and the model's world matrix M;
// a locator with its local matrix L stands at L x B x X x M. Matrices are 16 floats in row order.
#pragma once

#include "rules/frames.h"
#include "rules/matrix.h"

// B x X x M.
inline Matrix4 PlaceBone(const float* bone, const float* world) {
    return Multiply(TimesMirror(Matrix4::Load(bone)), Matrix4::Load(world));
}

// L x B x X x M. Only the first three floats of each row of L place the locator: its fourth
// column is taken as (0, 0, 0, 1), whatever it holds. Inline, as the rig's other per-frame math.
inline Matrix4 PlaceLocator(const float* local, const float* bone, const float* world) {
    Matrix4 fixed = Matrix4::Identity();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            fixed.at(row, column) = local[4 * row + column];
        }
    }
    return Multiply(TimesMirror(Multiply(fixed, Matrix4::Load(bone))), Matrix4::Load(world));
}
