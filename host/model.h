// The host's model objects: the model entity the rig follows and the objects the attached
// models read. Matrices are 16 floats in row order; a point is a row vector multiplied from
// the left, the translation is row 3.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/entity.h"
#include "host/host_abi.h"

// What ReadLocator fills: a locator's placement relative to its bone.
struct LocatorRecord {
    uint32_t hostWord0;
    float localMatrix[16];
    uint32_t hostWords68[2];
    int32_t boneIndex;
    uint32_t hostWords80[7];
};

static_assert(sizeof(LocatorRecord) == 108, "LocatorRecord is 108 bytes");
static_assert(offsetof(LocatorRecord, localMatrix) == 4, "localMatrix at byte 4");
static_assert(offsetof(LocatorRecord, boneIndex) == 76, "boneIndex at byte 76");

class ModelGeometry {
public:
    // The code of a locator name.
    virtual uint32_t LookupName(const char* name) = 0;
    virtual void GeometryReserved1() {}
    // The index of the locator with that name code, or a negative value when there is none.
    virtual int32_t FindLocator(uint32_t group, uint32_t nameCode) = 0;
    virtual void GeometryReserved3() {}
    // Fills `record`, a buffer of exactly 108 bytes.
    virtual void ReadLocator(int32_t index, LocatorRecord* record) = 0;

protected:
    ModelGeometry() = default;
    ~ModelGeometry() = default;
};

// The module reads one word of a node: its geometry, 136 bytes in.
struct ModelNode {
    uint32_t hostWords[34];
    // May be null.
    ModelGeometry* geometry;
};

static_assert(offsetof(ModelNode, geometry) == 136, "a node's geometry pointer at byte 136");

class ModelAnimation {
public:
    virtual void AnimationReserved0() {}
    virtual void AnimationReserved1() {}
    virtual void AnimationReserved2() {}
    virtual void AnimationReserved3() {}
    virtual void AnimationReserved4() {}
    virtual void AnimationReserved5() {}
    virtual void AnimationReserved6() {}
    // The model's current bone matrices, 16 floats each, one per bone. Borrowed; may be null.
    virtual const float* GetBoneMatrices(uint32_t set) = 0;

protected:
    ModelAnimation() = default;
    ~ModelAnimation() = default;
};

// A model entity as the host lays it out: the Entity table, then the model's own operations,
// and its world matrix right after the Entity part.
class ModelEntity : public Entity {
public:
    virtual void ModelReserved0() = 0;
    virtual void ModelReserved1() = 0;
    virtual void ModelReserved2() = 0;
    virtual void ModelReserved3() = 0;
    // The model's node; the module passes 0. Borrowed; null when the model has none right now.
    virtual ModelNode* GetModelNode(uint32_t index) = 0;
    virtual void ModelReserved5() = 0;
    virtual void ModelReserved6() = 0;
    // The model's animation. Borrowed; null when the model has none right now.
    virtual ModelAnimation* GetModelAnimation() = 0;

    // Row order; row 3 holds the translation.
    float worldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

protected:
    ModelEntity() = default;
    ~ModelEntity() = default;
};

HOST_LAYOUT_CHECKS_BEGIN
#if HOST_32BIT_LAYOUT
static_assert(offsetof(ModelEntity, worldMatrix) == sizeof(Entity) &&
                  sizeof(ModelEntity) == sizeof(Entity) + 16 * sizeof(float),
              "a model's world matrix stands right after its Entity part");
#endif
HOST_LAYOUT_CHECKS_END
