#include "rules/frames.h"

// Written as sign changes, not as products with X: a product would turn -0 into +0.

Matrix4 TimesMirror(const Matrix4& matrix) {
    Matrix4 mirrored = matrix;
    for (int row = 0; row < 4; ++row) {
        mirrored.at(row, 0) = -mirrored.at(row, 0);
    }
    return mirrored;
}
