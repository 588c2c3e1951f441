// The host's core and system objects as the module calls them: each operation is handed on to
// the development host that owns them.
#pragma once

#include <cstdint>

#include "host/engine_core.h"
#include "host/system_interface.h"

namespace devhost {

class DevHost;

// Holds nothing but the host pointer, which is stored unchecked and not deleted here, so the
// DevHost has to outlive this object and the calls made through it.
class HostCore : public EngineCore {
public:
    explicit HostCore(DevHost* host) : host_(host) {}
    void* Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine) override;
    void Free(void* block) override;
    void* CreateService(const char* serviceName) override;
    void FreeService(const char* serviceName) override;
    bool CreateEntity(EntityId* id, const char* className) override;
    Entity* GetEntityObject(EntityId* id) override;
    Attributes* GetEntityAttribute(EntityId* id, const char* path) override;
    // The arguments after format are untyped varargs, so their number and types must agree with
    // it. The id goes by value here, while the three entity calls above take a pointer.
    uint32_t SendEntityMessage(EntityId id, const char* format, ...) override;
    bool AddToLayer(const char* layerName, EntityId id, uint32_t priority) override;

private:
    DevHost* host_;
};

class HostSystem : public SystemInterface {
public:
    explicit HostSystem(DevHost* host) : host_(host) {}
    // Word 4 comes before word 3 and both are uint32_t, so swapped arguments would compile
    // unnoticed.
    void EntityCreated(uint32_t idWord4, uint32_t idWord3) override;
    void EntityDestroyed(uint32_t idWord4) override;
    void EntityCreating(Entity* object) override;
    EntityId NewEntityId() override;
    void Trace(const char* format, ...) override;
    void ExceptionRaised() override;
    void* GetService(const char* serviceName) override;

private:
    DevHost* host_;
};

}  // namespace devhost
