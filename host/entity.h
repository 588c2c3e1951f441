// Every entity, the host's and the module's: its id, the record both sides read by offset and
// the table of operations the host calls by place. Both sides implement the table; the order
// of the operations is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

struct Attributes;
class Message;
class RenderService;
class GeometryService;
class CollideService;

// The host's identifier of an entity; its words mean something to the host alone.
struct EntityId {
    // All zero means "no entity".
    uint32_t words[6] = {0, 0, 0, 0, 0, 0};
};

static_assert(sizeof(EntityId) == 24, "EntityId is six 32-bit words");

inline bool operator==(const EntityId& left, const EntityId& right) {
    for (int word = 0; word < 6; ++word) {
        if (left.words[word] != right.words[word]) {
            return false;
        }
    }
    return true;
}
inline bool operator!=(const EntityId& left, const EntityId& right) { return !(left == right); }

// Bit 0 of destroy's flags: the object's memory goes back to the host once it is destroyed.
constexpr uint32_t kDestroyFreesMemory = 1;

class Entity {
public:
    // 1: destruction, then the memory back to the host when bit 0 of `flags` is set.
    virtual void Destroy(uint32_t flags) = 0;
    // 2: true when the entity can run.
    virtual bool Init() = 0;
    // 3: elapsed time in milliseconds since the last frame.
    virtual void Execute(uint32_t elapsedMs) = 0;
    // 4: elapsed time in milliseconds since the last frame.
    virtual void Realize(uint32_t elapsedMs) = 0;
    // 5: the message is the host's, borrowed for this call.
    virtual uint32_t ProcessMessage(Message& message) = 0;
    // 6 to 9: places the host keeps in the table.
    virtual void ReservedEvent(uint32_t first, uint32_t second, uint32_t third) = 0;
    virtual bool ReservedCheckA(uint32_t value) = 0;
    virtual bool ReservedCheckB(uint32_t value) = 0;
    virtual uint32_t ReservedQuery(uint32_t value) = 0;
    // 10 to 12: host services, owned by the host.
    virtual RenderService* GetRenderService() = 0;
    virtual GeometryService* GetGeometryService() = 0;
    virtual CollideService* GetCollideService() = 0;
    // 13 to 15
    virtual void SetServer(bool isServer) = 0;
    virtual bool IsServer() = 0;
    virtual bool IsClient() = 0;
    // 16 and 17: a value kept for the host.
    virtual uint32_t GetHostValue() = 0;
    virtual void SetHostValue(uint32_t value) = 0;
    // 18 and 19
    virtual void ReservedHookA() = 0;
    virtual void ReservedHookB() = 0;

    EntityId Id;
    bool ServerFlag = false;
    bool ServerFlagPending = true;
    GeometryService* GeometryServicePointer = nullptr;
    RenderService* RenderServicePointer = nullptr;
    CollideService* CollideServicePointer = nullptr;
    uint32_t HostValue = 0;
    // Root of the entity's attribute tree; the host fills it and owns the nodes.
    Attributes* AttributesPointer = nullptr;

protected:
    Entity() = default;
    Entity(const Entity&) = delete;
    Entity& operator=(const Entity&) = delete;
    // Not virtual: the host destroys through slot 1.
    ~Entity() = default;
};

HOST_LAYOUT_CHECKS_BEGIN
#if HOST_32BIT_LAYOUT
static_assert(sizeof(Entity) == 52, "the Entity part ends at byte 52");
static_assert(offsetof(Entity, Id) == 4 && offsetof(Entity, ServerFlag) == 28 &&
                  offsetof(Entity, ServerFlagPending) == 29 &&
                  offsetof(Entity, GeometryServicePointer) == 32 &&
                  offsetof(Entity, RenderServicePointer) == 36 &&
                  offsetof(Entity, CollideServicePointer) == 40 && offsetof(Entity, HostValue) == 44 &&
                  offsetof(Entity, AttributesPointer) == 48,
              "Entity fields at 4, 28, 29, 32, 36, 40, 44, 48");
#endif
HOST_LAYOUT_CHECKS_END
