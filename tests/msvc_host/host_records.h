// The records and tables of the host, declared as a host built with Microsoft's compiler
// declares them: its own definitions, never the module's. host/ supplies the interfaces the
// module calls; this header adds what the host itself knows of entities and models.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/class_descriptor.h"
#include "host/dma_interface.h"
#include "host/engine_core.h"
#include "host/file_service.h"
#include "host/host_abi.h"
#include "host/message.h"
#include "host/model.h"
#include "host/services.h"
#include "host/system_interface.h"

struct EntityId {
    uint32_t words[6];
};
static_assert(sizeof(EntityId) == 24, "EntityId is six 32-bit words");

inline bool SameId(const EntityId& left, const EntityId& right) {
    for (int word = 0; word < 6; ++word) {
        if (left.words[word] != right.words[word]) {
            return false;
        }
    }
    return true;
}

// The one exception type of the boundary; a catch matches it by its decorated name, which
// carries the class-key. Hosts' headers differ in that word alone, so the harness is built
// with each (MSVC_HOST_EXS_CLASS_KEY_CLASS for `class`).
#if defined(MSVC_HOST_EXS_CLASS_KEY_CLASS)
class _EXS {
public:
#else
struct _EXS {
#endif
    char text[292];
    int32_t code;
};
static_assert(sizeof(_EXS) == 296 && offsetof(_EXS, code) == 292, "_EXS is 296 bytes, code at 292");

// A node of the host's attribute tree.
struct Attributes {
    void* Codec;
    uint32_t ChildCount;
    uint32_t NameCode;
    char* Value;
    Attributes** Children;
};

// Every entity, the host's and the module's, answers this table by place.
class Entity {
public:
    virtual void Destroy(uint32_t) {}
    virtual bool Init() { return true; }
    virtual void Execute(uint32_t) {}
    virtual void Realize(uint32_t) {}
    virtual uint32_t ProcessMessage(Message&) { return 0; }
    virtual void ReservedEvent(uint32_t, uint32_t, uint32_t) {}
    virtual bool ReservedCheckA(uint32_t) { return true; }
    virtual bool ReservedCheckB(uint32_t) { return true; }
    virtual uint32_t ReservedQuery(uint32_t) { return 0; }
    virtual RenderService* GetRenderService() { return nullptr; }
    virtual GeometryService* GetGeometryService() { return nullptr; }
    virtual CollideService* GetCollideService() { return nullptr; }
    virtual void SetServer(bool) {}
    virtual bool IsServer() { return false; }
    virtual bool IsClient() { return true; }
    virtual uint32_t GetHostValue() { return 0; }
    virtual void SetHostValue(uint32_t) {}
    virtual void ReservedHookA() {}
    virtual void ReservedHookB() {}

    EntityId Id = {};
    bool ServerFlag = false;
    bool ServerFlagPending = true;
    void* GeometryServicePointer = nullptr;
    void* RenderServicePointer = nullptr;
    void* CollideServicePointer = nullptr;
    uint32_t HostValue = 0;
    Attributes* AttributesPointer = nullptr;
};

// A model's skeleton and locators, as the host keeps them.
constexpr int kMaxLocators = 4;
constexpr int kMaxBones = 4;

class HostGeometry : public ModelGeometry {
public:
    uint32_t LookupName(const char* name) override;
    int32_t FindLocator(uint32_t group, uint32_t nameCode) override;
    void ReadLocator(int32_t index, LocatorRecord* record) override;

    int locatorCount = 0;
    const char* locatorNames[kMaxLocators] = {};
    int32_t locatorBones[kMaxLocators] = {};
    float locatorMatrices[kMaxLocators][16] = {};
};

class HostAnimation : public ModelAnimation {
public:
    const float* GetBoneMatrices(uint32_t set) override;

    float bones[kMaxBones][16] = {};
};

// The host's model class "modelr": the Entity table, the model's operations, and its world
// matrix right after the Entity part.
class HostModel : public Entity {
public:
    HostModel();
    virtual void ModelReserved0() {}
    virtual void ModelReserved1() {}
    virtual void ModelReserved2() {}
    virtual void ModelReserved3() {}
    virtual ModelNode* GetModelNode(uint32_t index);
    virtual void ModelReserved5() {}
    virtual void ModelReserved6() {}
    virtual ModelAnimation* GetModelAnimation();

    float worldMatrix[16];
    ModelNode node;
    HostGeometry geometry;
    HostAnimation animation;
};

HOST_LAYOUT_CHECKS_BEGIN
static_assert(sizeof(Entity) == 52 && offsetof(Entity, Id) == 4 && offsetof(Entity, AttributesPointer) == 48,
              "the host's Entity part is 52 bytes");
static_assert(offsetof(HostModel, worldMatrix) == 52, "a model's world matrix right after its Entity part");
HOST_LAYOUT_CHECKS_END
