// The development host: a small, real host for the module. It loads the module, keeps
// entities by id in layers and runs frames; its core and system objects call back into it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devhost/attribute_tree.h"
#include "devhost/disk_files.h"
#include "devhost/host_message.h"
#include "devhost/host_objects.h"
#include "devhost/ledger.h"
#include "devhost/models.h"
#include "devhost/module_loader.h"
#include "devhost/render_service.h"
#include "host/class_descriptor.h"
#include "host/entity.h"

namespace devhost {

// What the host counts of the module's calls, for tests and reports.
struct HostCounters {
    uint64_t entitiesCreated = 0;
    uint64_t entitiesDestroyed = 0;
    uint64_t exceptionsRaised = 0;
    uint64_t getEntityObjectCalls = 0;
    uint64_t getEntityAttributeCalls = 0;
    std::map<std::string, int> serviceCreates;
    std::map<std::string, int> serviceFrees;
    // The models the module asked for, in order; an id of zero where the host could not make one.
    std::vector<EntityId> modelsOfModule;
};

class DevHost {
public:
    // `resourceRoot` is the folder that holds resource/animation/.
    explicit DevHost(std::string resourceRoot);
    DevHost(const DevHost&) = delete;
    DevHost& operator=(const DevHost&) = delete;
    // Destroys every entity that is still alive.
    ~DevHost();

    EngineCore* core() { return &core_; }
    SystemInterface* system() { return &system_; }
    AllocationLedger& ledger() { return ledger_; }
    DiskFileService& files() { return files_; }
    RecordingRenderService& render() { return render_; }
    HostCounters& counters() { return counters_; }

    // Trace lines, as formatted; each also handed to the echo when one is set.
    const std::vector<std::string>& traceLines() const { return trace_; }
    void SetTraceEcho(std::function<void(const std::string&)> echo) { traceEcho_ = std::move(echo); }
    void AddTraceLine(std::string line);

    // Loads the module from `path` and hands it the host's objects.
    bool LoadModule(const std::string& path, std::string* error);
    // Hands the host's objects to an entry point already in this process.
    void Connect(DMAInterfaceFunction entry);
    ClassDescriptor* classList() const { return classList_; }
    std::vector<std::string> ClassNames() const;

    // A service the host pretends not to have.
    void SetServiceMissing(const std::string& name, bool missing);
    void* ServiceNamed(const char* name);

    // Entities: the module's classes by name, and the host's own "modelr" and "character".
    bool CreateEntity(EntityId* id, const std::string& className);
    Entity* EntityObject(const EntityId& id);
    HostModel* Model(const EntityId& id);
    std::string ClassOf(const EntityId& id) const;
    // Destroys the entity and takes it out of every layer; false when it is not alive.
    bool DeleteEntity(const EntityId& id);
    void DestroyAllEntities();
    size_t EntityCount() const { return liveEntities_; }
    std::vector<EntityId> EntitiesOfClass(const std::string& className) const;

    // The entity's attribute tree, made and attached on first use.
    AttributeTree& AttributesOf(const EntityId& id);
    Attributes* EntityAttribute(const EntityId& id, const char* path);

    uint32_t Send(const EntityId& id, HostMessage& message);

    bool AddToLayer(const std::string& layer, const EntityId& id, uint32_t priority);
    std::vector<EntityId> LayerMembers(const std::string& layer) const;

    // One frame: the host clock advances, then Execute for the layer "execute" and Realize
    // for the layer "realize", each in priority order.
    void RunFrame(uint32_t elapsedMs);
    uint64_t clockMs() const { return clockMs_; }
    uint64_t frame() const { return frame_; }

    // Filled by the system object while an entity is under construction.
    void BeginConstruction(Entity* object);
    EntityId AssignId();
    void EndConstruction(uint32_t idWord4, uint32_t idWord3);

private:
    struct EntityRecord {
        Entity* object = nullptr;
        std::string className;
        // The class is "modelr": asked of the attached models every frame.
        bool isModel = false;
        // One of the host's own classes, not the module's.
        bool isOwn = false;
        std::unique_ptr<AttributeTree> attributes;
    };
    struct LayerEntry {
        uint32_t priority;
        uint64_t order;
        EntityId id;
    };
    EntityRecord* Find(const EntityId& id);
    const EntityRecord* Find(const EntityId& id) const;
    template <typename T>
    Entity* MakeOwnEntity();
    void RunLayer(std::string_view layer, uint32_t elapsedMs, bool realize);

    HostCore core_;
    HostSystem system_;
    AllocationLedger ledger_;
    DiskFileService files_;
    RecordingRenderService render_;
    NullCollideService collide_;
    NullGeometryService geometry_;
    InterningCodec codec_;
    HostCounters counters_;
    LoadedModule module_;
    ClassDescriptor* classList_ = nullptr;

    // Indexed by serial, which is word 4 of the id; a dead entity leaves an empty record.
    std::vector<EntityRecord> entities_;
    size_t liveEntities_ = 0;
    // Found by the layer's name as the host's constants spell it, without making a string a frame.
    std::map<std::string, std::vector<LayerEntry>, std::less<>> layers_;
    std::vector<LayerEntry> scratch_;
    std::set<std::string> missingServices_;
    std::vector<std::string> trace_;
    std::function<void(const std::string&)> traceEcho_;

    uint32_t nextSerial_ = 1;
    uint64_t layerOrder_ = 0;
    uint64_t clockMs_ = 0;
    uint64_t frame_ = 0;
    EntityId pendingId_;
    std::string pendingClass_;
};

// A readable id: its six words in hex.
std::string FormatEntityId(const EntityId& id);

}  // namespace devhost
