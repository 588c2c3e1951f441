// The operations of the host's Entity table as the development host's own entities answer
// them: a host-side implementation, not the module's entity base. The host assigns the id and
// the attribute tree itself; nothing here calls back into a host object.
#pragma once

#include <cstdint>

#include "host/engine_core.h"
#include "host/entity.h"
#include "host/model.h"

namespace devhost {

// `Table` is the host's Entity or ModelEntity; `Derived` the class built in the host's memory.
// Memory comes from `owner` and goes back to it when destroy's bit 0 is set.
template <typename Derived, typename Table>
class HostEntity : public Table {
public:
    void Destroy(uint32_t flags) override {
        EngineCore* owner = owner_;
        Derived* object = static_cast<Derived*>(this);
        void* memory = object;
        object->~Derived();
        if ((flags & kDestroyFreesMemory) != 0 && owner != nullptr) {
            owner->Free(memory);
        }
    }
    bool Init() override { return true; }
    void Execute(uint32_t) override {}
    void Realize(uint32_t) override {}
    uint32_t ProcessMessage(Message&) override { return 0; }
    void ReservedEvent(uint32_t, uint32_t, uint32_t) override {}
    bool ReservedCheckA(uint32_t) override { return true; }
    bool ReservedCheckB(uint32_t) override { return true; }
    uint32_t ReservedQuery(uint32_t) override { return 0; }
    // The services the host put into the record.
    RenderService* GetRenderService() override { return this->RenderServicePointer; }
    GeometryService* GetGeometryService() override { return this->GeometryServicePointer; }
    CollideService* GetCollideService() override { return this->CollideServicePointer; }
    // The host decides the answer itself; nothing reads the attribute tree for it.
    void SetServer(bool isServer) override {
        this->ServerFlag = isServer;
        this->ServerFlagPending = false;
    }
    bool IsServer() override { return this->ServerFlag; }
    bool IsClient() override { return !IsServer(); }
    uint32_t GetHostValue() override { return this->HostValue; }
    void SetHostValue(uint32_t value) override { this->HostValue = value; }
    void ReservedHookA() override {}
    void ReservedHookB() override {}

    EngineCore* owner() const { return owner_; }

protected:
    explicit HostEntity(EngineCore* owner) : owner_(owner) {}
    ~HostEntity() = default;

private:
    EngineCore* owner_;
};

// The model operations the module does not call, for a host model on HostEntity.
template <typename Derived>
class HostModelEntity : public HostEntity<Derived, ModelEntity> {
public:
    void ModelReserved0() override {}
    void ModelReserved1() override {}
    void ModelReserved2() override {}
    void ModelReserved3() override {}
    void ModelReserved5() override {}
    void ModelReserved6() override {}

protected:
    explicit HostModelEntity(EngineCore* owner) : HostEntity<Derived, ModelEntity>(owner) {}
    ~HostModelEntity() = default;
};

}  // namespace devhost
