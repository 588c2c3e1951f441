/*
 * Plays the host for a module: it hands over its core and system objects, keeps the class list it
 * gets back, makes and destroys entities, and runs frames. The module must be connected before its
 * classes can be created. Entities sit in a table indexed by the serial in word 4 of their id, and
 * callers hold ids rather than slots, so a stale id finds nothing. While an entity is built, its
 * class name and id wait in pending fields shared by the construction steps. A frame runs the
 * execute layer and then the realize layer, each in priority order.
 */
#include "devhost/dev_host.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "host/host_names.h"

namespace devhost {

namespace {

// Word 5 of every id this host gives out. Never zero, so no id it gives is the all-zero "none"
// even when the other words are; and in a hex dump (FormatEntityId) it tells this host's ids
// from ones a test or a stale pointer made up.
constexpr uint32_t kHostIdMark = 0x5EED0000u;
// These go into word 3 of an id: one code for each of the host's two own classes, and one shared
// by whatever else is built.
constexpr uint32_t kModuleClassCode = 1;
constexpr uint32_t kModelClassCode = 2;
constexpr uint32_t kCharacterClassCode = 3;

}  // namespace

std::string FormatEntityId(const EntityId& id) {
    // Six words of eight digits, five colons and the terminator need 54 of the 80 characters.
    char text[80];
    std::snprintf(text, sizeof(text), "%08x:%08x:%08x:%08x:%08x:%08x", id.words[0], id.words[1], id.words[2],
                  id.words[3], id.words[4], id.words[5]);
    return text;
}

// The host

DevHost::DevHost(std::string resourceRoot) : core_(this), system_(this), files_(std::move(resourceRoot)) {
    core_.fileService = &files_;
}

// Entities must go while the members they call back into still exist; those are destroyed only
// after this body.
DevHost::~DevHost() { DestroyAllEntities(); }

void DevHost::AddTraceLine(std::string line) {
    if (traceEcho_) {
        // The echo comes before the move, which leaves the line's content unspecified.
        traceEcho_(line);
    }
    trace_.push_back(std::move(line));
}

bool DevHost::LoadModule(const std::string& path, std::string* error) {
    if (!module_.Load(path, error)) {
        return false;
    }
    // Reached only after a successful load, so a failed one leaves the class list as it was.
    Connect(module_.entry());
    return true;
}

void DevHost::Connect(DMAInterfaceFunction entry) { classList_ = entry(&core_, &system_); }

std::vector<std::string> DevHost::ClassNames() const {
    std::vector<std::string> names;
    // A class list is short; the bound only stops a list that loops.
    size_t guard = 0;
    for (ClassDescriptor* descriptor = classList_; descriptor != nullptr && guard < 1024;
         descriptor = descriptor->next, ++guard) {
        const char* name = descriptor->GetName();
        // A std::string cannot be built from null, so a nameless class is listed as an empty name.
        names.push_back(name != nullptr ? name : "");
    }
    return names;
}

void DevHost::SetServiceMissing(const std::string& name, bool missing) {
    if (missing) {
        missingServices_.insert(name);
    } else {
        missingServices_.erase(name);
    }
}

void* DevHost::ServiceNamed(const char* name) {
    const std::string service = name != nullptr ? name : "";
    // Checked before the known names, so that a service the host does have can be made to look
    // absent.
    if (missingServices_.count(service) != 0) {
        return nullptr;
    }
    if (service == kRenderServiceName) {
        // The cast to the interface must come before the pointer turns into void*: EntityBase
        // casts the result straight back to RenderService*, which holds only if it left as that
        // type.
        return static_cast<RenderService*>(&render_);
    }
    if (service == kCollideServiceName) {
        return static_cast<CollideService*>(&collide_);
    }
    if (service == kGeometryServiceName) {
        return static_cast<GeometryService*>(&geometry_);
    }
    return nullptr;
}

template <typename T>
Entity* DevHost::MakeOwnEntity() {
    void* memory = core_.Allocate(sizeof(T), __FILE__, __LINE__);
    if (memory == nullptr) {
        return nullptr;
    }
    T* object = nullptr;
    try {
        object = new (memory) T(&core_);
    } catch (...) {
        // Placement new does not give the block back when the constructor throws, so it is freed
        // here before the exception goes on.
        core_.Free(memory);
        throw;
    }
    // The host registers its own entities as the module's announce theirs.
    BeginConstruction(object);
    // The id must be in the object before the next line, which reads the serial and class code
    // from it.
    object->Id = AssignId();
    EndConstruction(object->Id.words[4], object->Id.words[3]);
    return object;
}

bool DevHost::CreateEntity(EntityId* id, const std::string& className) {
    if (id == nullptr) {
        return false;
    }
    *id = EntityId{};
    // Set before any constructor runs, because BeginConstruction picks the class code from this
    // name.
    pendingClass_ = className;
    pendingId_ = EntityId{};
    Entity* object = nullptr;
    const bool own = className == kModelClassName || className == kCharacterClassName;
    // The host's own two names are tried first, so a module class with either name is not reached.
    if (className == kModelClassName) {
        object = MakeOwnEntity<HostModel>();
    } else if (className == kCharacterClassName) {
        object = MakeOwnEntity<HostCharacter>();
    } else {
        for (ClassDescriptor* descriptor = classList_; descriptor != nullptr; descriptor = descriptor->next) {
            const char* name = descriptor->GetName();
            if (name != nullptr && className == name) {
                object = descriptor->CreateInstance();
                break;
            }
        }
    }
    pendingClass_.clear();
    if (object == nullptr) {
        return false;
    }
    const uint32_t serial = object->Id.words[4];
    // Serial 5 needs a table of 6 slots. Serials that were used up without a record leave slots
    // with a null object, which Find treats as absent.
    if (entities_.size() <= serial) {
        entities_.resize(serial + 1);
    }
    // Taken after the resize, which may move the records.
    EntityRecord& record = entities_[serial];
    record.object = object;
    record.className = className;
    record.isModel = className == kModelClassName;
    record.isOwn = own;
    ++liveEntities_;
    *id = object->Id;
    return true;
}

// Each call uses up a serial, whether or not the construction succeeds. A host model with serial 7
// begun in frame 3 gets the words 7, 3, 0, 2, 7 and the mark.
void DevHost::BeginConstruction(Entity*) {
    const uint32_t serial = nextSerial_++;
    const uint32_t classCode =
        pendingClass_ == kModelClassName
            ? kModelClassCode
            : (pendingClass_ == kCharacterClassName ? kCharacterClassCode : kModuleClassCode);
    pendingId_.words[0] = serial;
    pendingId_.words[1] = static_cast<uint32_t>(frame_);
    pendingId_.words[2] = 0;
    pendingId_.words[3] = classCode;
    pendingId_.words[4] = serial;
    pendingId_.words[5] = kHostIdMark;
}

// A zero in word 4 stands for "nothing pending", which works only as long as serials are not zero.
EntityId DevHost::AssignId() {
    // Construction outside CreateEntity (a test building an entity by hand) still gets an id.
    if (pendingId_.words[4] == 0) {
        BeginConstruction(nullptr);
    }
    return pendingId_;
}

void DevHost::EndConstruction(uint32_t, uint32_t) {
    ++counters_.entitiesCreated;
    // Cleared so that the next AssignId starts a new id and does not hand out this one again.
    pendingId_ = EntityId{};
}

// The serial only picks the slot; the whole id must then match, so the right serial with another
// frame or class word is refused. The pointer returned is good until the table grows or is
// cleared.
DevHost::EntityRecord* DevHost::Find(const EntityId& id) {
    const uint32_t serial = id.words[4];
    if (serial >= entities_.size() || entities_[serial].object == nullptr ||
        entities_[serial].object->Id != id) {
        return nullptr;
    }
    return &entities_[serial];
}

const DevHost::EntityRecord* DevHost::Find(const EntityId& id) const {
    return const_cast<DevHost*>(this)->Find(id);
}

Entity* DevHost::EntityObject(const EntityId& id) {
    EntityRecord* record = Find(id);
    return record != nullptr ? record->object : nullptr;
}

HostModel* DevHost::Model(const EntityId& id) {
    EntityRecord* record = Find(id);
    // isModel is set only where a HostModel was made, which is what makes the static_cast below
    // valid. A character gives null here.
    if (record == nullptr || !record->isModel) {
        return nullptr;
    }
    return static_cast<HostModel*>(record->object);
}

std::string DevHost::ClassOf(const EntityId& id) const {
    const EntityRecord* record = Find(id);
    return record != nullptr ? record->className : std::string();
}

std::vector<EntityId> DevHost::EntitiesOfClass(const std::string& className) const {
    std::vector<EntityId> ids;
    // The table is in serial order, so the ids come out oldest first.
    for (const EntityRecord& record : entities_) {
        if (record.object != nullptr && record.className == className) {
            ids.push_back(record.object->Id);
        }
    }
    return ids;
}

bool DevHost::DeleteEntity(const EntityId& id) {
    EntityRecord* found = Find(id);
    if (found == nullptr) {
        return false;
    }
    // Layer entries go while the object still exists, because `id` may be a reference into that
    // object, as it is when DestroyAllEntities calls.
    for (auto& layer : layers_) {
        auto& members = layer.second;
        members.erase(std::remove_if(members.begin(), members.end(),
                                     [&](const LayerEntry& entry) { return entry.id == id; }),
                      members.end());
    }
    // Out of the table first, so that a destruction calling back cannot find a dying entity.
    EntityRecord record = std::move(*found);
    *found = EntityRecord();
    --liveEntities_;
    // The attribute tree moved into `record` with its owner, so the entity's AttributesPointer
    // stays valid during its destructor; the tree goes when this method returns.
    record.object->Destroy(kDestroyFreesMemory);
    if (record.isOwn) {
        // The module's entities sign off through the system object; the host's own sign off here.
        ++counters_.entitiesDestroyed;
    }
    return true;
}

void DevHost::DestroyAllEntities() {
    // Newest first, as a scene is taken down in the reverse order of its making.
    for (size_t serial = entities_.size(); serial-- > 0;) {
        // Looked at slot by slot, since an earlier destruction may already have deleted this
        // entity.
        if (entities_[serial].object != nullptr) {
            DeleteEntity(entities_[serial].object->Id);
        }
    }
    entities_.clear();
    layers_.clear();
}

// Makes the tree on first request and hooks it to the entity. It returns a reference and so has no
// null to give, hence the throw for an unknown id.
AttributeTree& DevHost::AttributesOf(const EntityId& id) {
    EntityRecord* record = Find(id);
    if (record == nullptr) {
        throw std::invalid_argument("no entity " + FormatEntityId(id));
    }
    if (!record->attributes) {
        // The tree is held by pointer, so references to it survive when the entity table grows and
        // moves its records.
        record->attributes = std::make_unique<AttributeTree>(&codec_);
        record->object->AttributesPointer = record->attributes->root();
    }
    return *record->attributes;
}

Attributes* DevHost::EntityAttribute(const EntityId& id, const char* path) {
    EntityRecord* record = Find(id);
    // Unlike AttributesOf, a lookup here makes no tree; an entity without one gives null.
    if (record == nullptr || !record->attributes) {
        return nullptr;
    }
    return record->attributes->Find(path);
}

uint32_t DevHost::Send(const EntityId& id, HostMessage& message) {
    Entity* object = EntityObject(id);
    // An unknown id gives 0, the same as an entity that keeps EntityBase's default ProcessMessage.
    return object != nullptr ? object->ProcessMessage(message) : 0;
}

bool DevHost::AddToLayer(const std::string& layer, const EntityId& id, uint32_t priority) {
    if (Find(id) == nullptr) {
        return false;
    }
    auto& members = layers_[layer];
    for (const LayerEntry& entry : members) {
        // An entity may be in several layers, but only once in each; a second add changes nothing,
        // not even the priority.
        if (entry.id == id) {
            return false;
        }
    }
    // The order number grows with each add in whatever layer, so members of equal priority run in
    // the order they were added.
    const LayerEntry added{priority, layerOrder_++, id};
    // With priorities 10, 20 and 20 in place, a new 10 goes to index 1, after the old 10 and
    // before both 20s.
    auto place =
        std::upper_bound(members.begin(), members.end(), added, [](const LayerEntry& a, const LayerEntry& b) {
            return a.priority != b.priority ? a.priority < b.priority : a.order < b.order;
        });
    members.insert(place, added);
    return true;
}

std::vector<EntityId> DevHost::LayerMembers(const std::string& layer) const {
    std::vector<EntityId> ids;
    auto found = layers_.find(layer);
    if (found != layers_.end()) {
        for (const LayerEntry& entry : found->second) {
            ids.push_back(entry.id);
        }
    }
    return ids;
}

void DevHost::RunLayer(std::string_view layer, uint32_t elapsedMs, bool realize) {
    auto found = layers_.find(layer);
    if (found == layers_.end()) {
        return;
    }
    // Members may change during the frame; walk a copy and skip the ones that died. The copy
    // keeps its capacity, so a steady frame allocates nothing.
    scratch_.assign(found->second.begin(), found->second.end());
    for (const LayerEntry& entry : scratch_) {
        // Looked up by id at its turn, so a member deleted by an earlier one is noticed. One added
        // during the pass is not in the copy and waits for the next pass.
        Entity* object = EntityObject(entry.id);
        if (object == nullptr) {
            continue;
        }
        if (realize) {
            object->Realize(elapsedMs);
        } else {
            object->Execute(elapsedMs);
        }
    }
}

void DevHost::RunFrame(uint32_t elapsedMs) {
    // Frame number, clock and the render service's frame all move on before any entity runs, so
    // both layers see the same new values.
    ++frame_;
    clockMs_ += elapsedMs;
    render_.frame = frame_;
    RunLayer(kExecuteLayerName, elapsedMs, false);
    // The members are copied only when this pass starts, so an entity that an Execute adds to the
    // realize layer is realized in the same frame.
    RunLayer(kRealizeLayerName, elapsedMs, true);
}

}  // namespace devhost
