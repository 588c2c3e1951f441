// The host's core object, as the module calls it. The order of the operations is the order
// of the host's table; nothing may be inserted, removed or reordered.
#pragma once

#include <cstdint>

struct EntityId;
struct Attributes;
class Entity;
class FileService;

class EngineCore {
public:
    // Uninitialised memory of `size` bytes tagged with its source site, or null on failure.
    virtual void* Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine) = 0;
    // Returns a block from Allocate.
    virtual void Free(void* block) = 0;
    // The named service, or null when the host has none. Owned by the host.
    virtual void* CreateService(const char* serviceName) = 0;
    // Releases one use of the named service.
    virtual void FreeService(const char* serviceName) = 0;
    // Creates an entity of the named class and fills `id` with its id; true when created.
    virtual bool CreateEntity(EntityId* id, const char* className) = 0;
    // The live entity's object, or null. Borrowed; valid for this call only.
    virtual Entity* GetEntityObject(EntityId* id) = 0;
    // The node at the dotted `path` of the entity's attribute tree, or null. Borrowed.
    virtual Attributes* GetEntityAttribute(EntityId* id, const char* path) = 0;
    // Sends a message whose fields follow `format` in the variable arguments.
    virtual uint32_t SendEntityMessage(EntityId id, const char* format, ...) = 0;
    // Puts the entity into the named layer at a priority; each frame the host then calls Execute
    // of the members of "execute" and Realize of those of "realize".
    virtual bool AddToLayer(const char* layerName, EntityId id, uint32_t priority) = 0;

protected:
    EngineCore() = default;
    ~EngineCore() = default;

public:
    // The first data word: the host's file service. Owned by the host.
    FileService* fileService = nullptr;
};
