// The module's entity base: the behaviour of every operation of the host's Entity table that a
// module entity does not replace, its announcement to the host and its sign-off.
#pragma once

#include <cstdint>

#include "common_h/attributes.h"
#include "common_h/exs.h"
#include "host/entity.h"
#include "host/host_names.h"

constexpr uint32_t kInitialHostValue = 0xFFFE;

class EntityBase : public Entity {
public:
    // Announces the object to the host and takes the id the host assigns.
    EntityBase();

    void Destroy(uint32_t flags) override;
    bool Init() override;
    void Execute(uint32_t elapsedMs) override;
    void Realize(uint32_t elapsedMs) override;
    uint32_t ProcessMessage(Message& message) override;
    void ReservedEvent(uint32_t first, uint32_t second, uint32_t third) override;
    bool ReservedCheckA(uint32_t value) override;
    bool ReservedCheckB(uint32_t value) override;
    uint32_t ReservedQuery(uint32_t value) override;
    RenderService* GetRenderService() override;
    GeometryService* GetGeometryService() override;
    CollideService* GetCollideService() override;
    void SetServer(bool isServer) override;
    bool IsServer() override;
    bool IsClient() override;
    uint32_t GetHostValue() override;
    void SetHostValue(uint32_t value) override;
    void ReservedHookA() override;
    void ReservedHookB() override;

protected:
    // Signs the entity off with the host. Not virtual: the host destroys through slot 1.
    ~EntityBase() noexcept(false);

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

// A module entity's own fields start where the host's record ends.
static_assert(sizeof(EntityBase) == sizeof(Entity), "the base adds nothing to the host's record");

// Reads a "Server" value as a signed 32-bit decimal: blanks, one sign, digits. Values beyond
// 32 bits saturate, so any nonzero digit gives a nonzero number.
int32_t ReadSignedDecimal32(const char* text);

// The assertions name this header as their file, so IsServer stands here.
inline bool EntityBase::IsServer() {
    if (!ServerFlagPending) {
        return ServerFlag;
    }
    Assert(AttributesPointer != nullptr, "AttributesPointer");
    // A null root finds nothing, so the lookup fails here without calling through the null.
    Assert(AttributesPointer != nullptr &&
               FindAClass(AttributesPointer, AttributesPointer, kServerAttributeName) != nullptr,
           "AttributesPointer->FindAClass(AttributesPointer, \"Server\")");
    if (AttributesPointer == nullptr) {
        // The answer stays undecided, as the host may attach the tree later.
        return false;
    }
    const char* value = GetAttribute(AttributesPointer, kServerAttributeName);
    const int32_t number = value != nullptr ? ReadSignedDecimal32(value) : 0;
    ServerFlag = number != 0;
    ServerFlagPending = false;
    return ServerFlag;
}
