// The entity base shared with the host: every entity's id, its record layout and its table of
// operations. The host calls each operation by its place, so their order is fixed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common_h/attributes.h"
#include "common_h/exs.h"
#include "host/host_abi.h"
#include "host/host_names.h"
#include "host/services.h"

class Message;

// The host's identifier of an entity; the module never interprets its words.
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

constexpr uint32_t kDestroyFreesMemory = 1;
constexpr uint32_t kInitialHostValue = 0xFFFE;

class Entity {
public:
    // Announces the object to the host and takes the id the host assigns.
    Entity();

    // 1: destruction, then the memory back to the host when bit 0 of `flags` is set.
    virtual void Destroy(uint32_t flags);
    // 2
    virtual bool Init();
    // 3: elapsed time in milliseconds since the last frame.
    virtual void Execute(uint32_t elapsedMs);
    // 4: elapsed time in milliseconds since the last frame.
    virtual void Realize(uint32_t elapsedMs);
    // 5: the message is the host's, borrowed for this call.
    virtual uint32_t ProcessMessage(Message& message);
    // 6 to 9: places the host keeps in the table.
    virtual void ReservedEvent(uint32_t first, uint32_t second, uint32_t third);
    virtual bool ReservedCheckA(uint32_t value);
    virtual bool ReservedCheckB(uint32_t value);
    virtual uint32_t ReservedQuery(uint32_t value);
    // 10 to 12: host services, owned by the host.
    virtual RenderService* GetRenderService();
    virtual GeometryService* GetGeometryService();
    virtual CollideService* GetCollideService();
    // 13 to 15
    virtual void SetServer(bool isServer);
    virtual bool IsServer();
    virtual bool IsClient();
    // 16 and 17: a value the module keeps for the host.
    virtual uint32_t GetHostValue();
    virtual void SetHostValue(uint32_t value);
    // 18 and 19
    virtual void ReservedHookA();
    virtual void ReservedHookB();

    EntityId Id;
    bool ServerFlag;
    bool ServerFlagPending;
    GeometryService* GeometryServicePointer;
    RenderService* RenderServicePointer;
    CollideService* CollideServicePointer;
    uint32_t HostValue;
    // Root of the entity's attribute tree; the host fills it and owns the nodes.
    Attributes* AttributesPointer;

protected:
    // Signs the entity off with the host. Not virtual: the host destroys through slot 1.
    ~Entity() noexcept(false);

    // Returns an object's memory to the host when it goes out of scope, if bit 0 of `flags`
    // is set: after the destructor chain, also when a step of it throws. Each class's
    // destroy holds one while it runs its own destructor. The host's Free may throw _EXS,
    // which then goes on to the host.
    class ReleaseOnExit {
    public:
        ReleaseOnExit(void* object, uint32_t flags)
            : memory_((flags & kDestroyFreesMemory) != 0 ? object : nullptr) {}
        ReleaseOnExit(const ReleaseOnExit&) = delete;
        ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;
        ~ReleaseOnExit() noexcept(false);

    private:
        void* memory_;
    };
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

// Reads a "Server" value as a signed 32-bit decimal: blanks, one sign, digits. Values beyond
// 32 bits saturate, so any nonzero digit gives a nonzero number.
int32_t ReadSignedDecimal32(const char* text);

// The assertions name this header as their file, so IsServer stands here.
inline bool Entity::IsServer() {
    if (!ServerFlagPending) {
        return ServerFlag;
    }
    Assert(AttributesPointer != nullptr, "AttributesPointer");
    // A null root finds nothing, so the lookup fails here without calling through the null.
    Assert(AttributesPointer != nullptr &&
               AttributesPointer->FindAClass(AttributesPointer, kServerAttributeName) != nullptr,
           "AttributesPointer->FindAClass(AttributesPointer, \"Server\")");
    if (AttributesPointer == nullptr) {
        // The answer stays undecided, as the host may attach the tree later.
        return false;
    }
    const char* value = AttributesPointer->GetAttribute(kServerAttributeName);
    const int32_t number = value != nullptr ? ReadSignedDecimal32(value) : 0;
    ServerFlag = number != 0;
    ServerFlagPending = false;
    return ServerFlag;
}
