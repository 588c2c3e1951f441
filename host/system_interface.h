// The host's system interface, as the module calls it, in the order of the host's table.
#pragma once

#include <cstdint>

struct EntityId;
class Entity;

class SystemInterface {
public:
    // Word 4, then word 3 of the new entity's id.
    virtual void EntityCreated(uint32_t idWord4, uint32_t idWord3) = 0;
    // Word 4 of the entity's id.
    virtual void EntityDestroyed(uint32_t idWord4) = 0;
    // The object under construction. Borrowed.
    virtual void EntityCreating(Entity* object) = 0;
    // The id the host assigns to the entity under construction.
    virtual EntityId NewEntityId() = 0;
    // One trace line; `format` in the printf style.
    virtual void Trace(const char* format, ...) = 0;
    // Announces a fatal raise that is about to happen.
    virtual void ExceptionRaised() = 0;
    // The named service, or null. Owned by the host.
    virtual void* GetService(const char* serviceName) = 0;

protected:
    SystemInterface() = default;
    ~SystemInterface() = default;
};
