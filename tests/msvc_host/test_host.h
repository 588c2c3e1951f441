// A small host in Microsoft's C++ ABI: it loads the module with LoadLibrary, keeps entities by
// id, runs the layers "execute" and "realize", and records what the module asks of it. Its
// file service is the Windows file functions themselves. Fixed capacities: no container of
// the standard library is built in this mode.
#pragma once

#include <cstdint>

#include "devhost/host_entity.h"
#include "host/attributes.h"
#include "host/class_descriptor.h"
#include "host/dma_interface.h"
#include "host/engine_core.h"
#include "host/entity.h"
#include "host/exs.h"
#include "host/file_service.h"
#include "host/host_abi.h"
#include "host/message.h"
#include "host/model.h"
#include "host/services.h"
#include "host/system_interface.h"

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

// The host's model class "modelr", in storage of the host's own (no owner to return it to).
class HostModel final : public devhost::HostModelEntity<HostModel> {
public:
    HostModel();
    ModelNode* GetModelNode(uint32_t index) override;
    ModelAnimation* GetModelAnimation() override;

    ModelNode node;
    HostGeometry geometry;
    HostAnimation animation;

private:
    friend class devhost::HostEntity<HostModel, ModelEntity>;
    ~HostModel() = default;
};

// Where the host throws an _EXS of its own, to show that it passes the module's frames.
enum class HostFault { kNone, kAllocate, kFreeOfObject, kEntityDestroyed, kFreeService };

constexpr int32_t kHostRefusalCode = 5;
constexpr char kHostRefusalText[] = "the host refuses";

class TestHost;

class TestCore : public EngineCore {
public:
    void* Allocate(uint32_t size, const char* sourceFile, int32_t sourceLine) override;
    void Free(void* block) override;
    void* CreateService(const char* serviceName) override;
    void FreeService(const char* serviceName) override;
    bool CreateEntity(EntityId* id, const char* className) override;
    Entity* GetEntityObject(EntityId* id) override;
    Attributes* GetEntityAttribute(EntityId* id, const char* path) override;
    uint32_t SendEntityMessage(EntityId id, const char* format, ...) override;
    bool AddToLayer(const char* layerName, EntityId id, uint32_t priority) override;

    TestHost* host = nullptr;
};

class TestSystem : public SystemInterface {
public:
    void EntityCreated(uint32_t idWord4, uint32_t idWord3) override;
    void EntityDestroyed(uint32_t idWord4) override;
    void EntityCreating(Entity* object) override;
    EntityId NewEntityId() override;
    void Trace(const char* format, ...) override;
    void ExceptionRaised() override;
    void* GetService(const char* serviceName) override;

    TestHost* host = nullptr;
};

// CreateFileA, SetFilePointer, ReadFile and CloseHandle, called with the values the module passes.
class WindowsFiles : public FileService {
public:
    FileHandle Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) override;
    bool Close(FileHandle handle) override;
    uint32_t Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) override;
    bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override;

    int openCount = 0;
    int closeCount = 0;
    // Reads without a bytes-read word: ReadFile accepts that only for overlapped reads, so
    // on Windows such a read may fault. wine lets it pass, so the host counts them.
    int readsWithoutCount = 0;
};

// One track served from memory under any name, for tracks no sample holds.
class MemoryTrack : public FileService {
public:
    FileHandle Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) override;
    bool Close(FileHandle handle) override;
    uint32_t Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) override;
    bool Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) override;

    const void* bytes = nullptr;
    uint32_t size = 0;

private:
    uint32_t position_ = 0;
};

struct CameraCall {
    Vector3 eye;
    Vector3 target;
    Vector3 up;
};

class TestRender : public RenderService {
public:
    bool SetCamera(Vector3 eye, Vector3 target, Vector3 up) override;

    int callCount = 0;
    // Calls with NaN or an infinity in any argument, told by their bits.
    int nonFiniteCalls = 0;
    CameraCall last = {};
};

// A service the module holds and never calls.
class TestCollide : public CollideService {};

// A message of integers, ids and texts, read in order.
class TestMessage : public Message {
public:
    TestMessage& Integer(int32_t value);
    TestMessage& Id(const EntityId& value);
    TestMessage& Text(const char* value);

    int32_t ReadInteger() override;
    EntityId ReadEntityId() override;
    void ReadString(uint32_t capacity, char* buffer) override;

private:
    static constexpr int kMaxFields = 4;
    struct Field {
        int32_t integer;
        EntityId id;
        const char* text;
    };
    Field fields_[kMaxFields] = {};
    int written_ = 0;
    int read_ = 0;
};

struct Block {
    void* memory;
    uint32_t size;
    bool live;
};

struct LayerMember {
    char layer[16];
    EntityId id;
    uint32_t priority;
};

struct HostEntity {
    EntityId id;
    Entity* object;
    // The host's own models; the module's entities destroy themselves.
    HostModel* model;
};

class TestHost {
public:
    static constexpr int kMaxBlocks = 64;
    static constexpr int kMaxEntities = 12;
    static constexpr int kMaxTraceLines = 16;
    static constexpr int kTraceLineSize = 320;
    static constexpr int kMaxLayerMembers = 12;

    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;
    ~TestHost();

    // Loads the module and walks its class list; false with a line on stdout when it cannot.
    bool Load(const char* modulePath);
    ClassDescriptor* FindClass(const char* className);
    // A rig or any class of the module, registered with the host; null when none was made.
    Entity* CreateModuleEntity(const char* className);
    // A host model, or a plain host entity standing for a character.
    HostModel* CreateModel();
    EntityId CreateCharacter();
    // Slot 1 with bit 0 set, then the entity is gone from the host's table.
    void DestroyModuleEntity(Entity* object);
    void RunFrame(uint32_t elapsedMs);
    Entity* Find(const EntityId& id);
    bool AddMember(const char* layerName, const EntityId& id, uint32_t priority);

    int LiveBlocks() const;
    bool IsLive(const void* memory) const;

    TestCore core;
    TestSystem system;
    WindowsFiles files;
    TestRender render;
    TestCollide collide;
    ClassDescriptor* classes = nullptr;
    // DMAInterface's address, as the loader gave it.
    void* entryAddress = nullptr;

    // Services the host does not have, by name; null entries are unused.
    const char* missingServices[2] = {};
    HostFault fault = HostFault::kNone;
    // For kFreeOfObject: the block whose Free throws.
    const void* faultBlock = nullptr;

    Block blocks[kMaxBlocks] = {};
    int blockCount = 0;
    int badFrees = 0;
    HostEntity entities[kMaxEntities] = {};
    int entityCount = 0;
    LayerMember members[kMaxLayerMembers] = {};
    int memberCount = 0;
    char traces[kMaxTraceLines][kTraceLineSize] = {};
    int traceCount = 0;
    // The number of trace lines written when ExceptionRaised came, -1 before.
    int raisedAtTrace = -1;
    int raisedCount = 0;
    Entity* creatingObject = nullptr;
    uint32_t createdWords[2] = {};
    uint32_t destroyedWord4 = 0;
    int destroyedCount = 0;
    uint32_t nextSerial = 1;
    int sentMessages = 0;

private:
    static constexpr int kMaxModels = 4;
    void* module_ = nullptr;
    alignas(HostModel) unsigned char modelStorage_[kMaxModels][sizeof(HostModel)] = {};
    int modelCount_ = 0;
};

bool HostServiceMissing(const TestHost& host, const char* serviceName);
// Neither NaN nor an infinity, told from the bits: raises nothing whatever the FPU's settings.
bool IsFinite(float value);
_EXS HostRefusal();
