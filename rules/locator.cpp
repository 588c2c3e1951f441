/*
 * Places bones and locators in the world by multiplying left to right, since a row vector meets
 * the leftmost matrix first: local, bone, mirror, then world.
 */
#include "rules/locator.h"

#include "rules/frames.h"

Matrix4 PlaceBone(const float* bone, const float* world) {
    return Multiply(TimesMirror(Matrix4::Load(bone)), Matrix4::Load(world));
}

Matrix4 PlaceLocator(const float* local, const float* bone, const float* world) {
    Matrix4 fixed = Matrix4::Identity();
    for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 3; ++column) {
            fixed.at(row, column) = local[4 * row + column];
        }
    }
    return Multiply(TimesMirror(Multiply(fixed, Matrix4::Load(bone))), Matrix4::Load(world));
}
