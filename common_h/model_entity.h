// A host model entity as the module reads it: the Entity table, then the model's own
// operations, and its world matrix right after the Entity part.
#pragma once

#include <cstdint>

#include "common_h/entity.h"
#include "host/model.h"

class ModelEntity : public Entity {
public:
    virtual void ModelReserved0() {}
    virtual void ModelReserved1() {}
    virtual void ModelReserved2() {}
    virtual void ModelReserved3() {}
    // The model's node; the module passes 0. Borrowed; null when the model has none right now.
    virtual ModelNode* GetModelNode(uint32_t index) = 0;
    virtual void ModelReserved5() {}
    virtual void ModelReserved6() {}
    // The model's animation. Borrowed; null when the model has none right now.
    virtual ModelAnimation* GetModelAnimation() = 0;

    // Row order; row 3 holds the translation.
    float worldMatrix[16];

protected:
    ModelEntity() : worldMatrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    ~ModelEntity() noexcept(false) = default;
};

#if HOST_32BIT_LAYOUT
static_assert(sizeof(ModelEntity) == sizeof(Entity) + 16 * sizeof(float),
              "a model's world matrix stands right after its Entity part");
#endif

// The world matrix of any host model: the 16 floats right after its Entity part.
inline const float* WorldMatrixOf(const Entity* model) {
    return reinterpret_cast<const float*>(reinterpret_cast<const unsigned char*>(model) + sizeof(Entity));
}
inline float* WorldMatrixOf(Entity* model) {
    return reinterpret_cast<float*>(reinterpret_cast<unsigned char*>(model) + sizeof(Entity));
}
