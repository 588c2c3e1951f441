// How the module reads a host model: the 16 floats right after its Entity part, whatever the
// entity is (the host's model layout, host/model.h).
#pragma once

#include "host/entity.h"
#include "host/model.h"

// Row order; row 3 holds the translation.
inline float* WorldMatrixOf(Entity* model) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(model) + sizeof(Entity));
}
