// Where a model's skeleton puts things in the world: a bone B of the model, as the host keeps
// it, reaches the world through the mirror X = diag(-1, 1, 1, 1) and the model's world matrix M;
// a locator with its local matrix L stands at L x B x X x M. Matrices are 16 floats in row order.
#pragma once

#include "rules/matrix.h"

// B x X x M.
Matrix4 PlaceBone(const float* bone, const float* world);

// L x B x X x M. Only the first three floats of each row of L place the locator: its fourth
// column is taken as (0, 0, 0, 1), whatever it holds.
Matrix4 PlaceLocator(const float* local, const float* bone, const float* world);
