/*
 * Plays the engine for a module loaded from a DLL, so that tests can drive the module and inspect
 * its requests. TestHost::Load passes the module the core and system objects, which reach one
 * TestHost through their host pointers; its fixed-size tables of blocks, entities, layer members
 * and trace lines are the shared state. FindClass and CreateModuleEntity walk the class list that
 * Load obtains, so Load comes first. RunFrame then drives the entities that were added to layers.
 * A fault chosen on the host makes certain calls throw.
 */
#include "tests/msvc_host/test_host.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/host_names.h"

// The few kernel32 functions the host calls; windows.h does not build with this compiler.
extern "C" {
// The convention has to match kernel32: on 32-bit x86 these functions pop their own arguments, and
// a mismatch would leave the stack pointer wrong.
__declspec(dllimport) void* __stdcall LoadLibraryA(const char* path);
__declspec(dllimport) void* __stdcall GetProcAddress(void* module, const char* name);
__declspec(dllimport) int __stdcall FreeLibrary(void* module);
__declspec(dllimport) unsigned long __stdcall GetLastError();
__declspec(dllimport) void* __stdcall CreateFileA(const char* path, unsigned long access,
                                                  unsigned long shareMode, void* security,
                                                  unsigned long creation, unsigned long attributes,
                                                  void* templateFile);
__declspec(dllimport) unsigned long __stdcall SetFilePointer(void* file, long distance, long* distanceHigh,
                                                             unsigned long method);
__declspec(dllimport) int __stdcall ReadFile(void* file, void* buffer, unsigned long count,
                                             unsigned long* bytesRead, void* overlapped);
__declspec(dllimport) int __stdcall CloseHandle(void* file);
}

namespace {

constexpr unsigned long kFileAttributeNormal = 0x80;
constexpr unsigned char kUninitialisedByte = 0xCD;

// Truncates to fit and always terminates: "abcdef" into a capacity of 4 becomes "abc". The
// capacity must be at least 1, because 0 - 1 wraps to the largest size_t.
void CopyText(char* target, size_t capacity, const char* source) {
    size_t length = std::strlen(source);
    if (length > capacity - 1) {
        length = capacity - 1;
    }
    std::memcpy(target, source, length);
    target[length] = '\0';
}

}  // namespace

_EXS HostRefusal() {
    _EXS refusal = {};
    CopyText(refusal.text, sizeof(refusal.text), kHostRefusalText);
    refusal.code = kHostRefusalCode;
    return refusal;
}

// Null slots in missingServices are skipped, so the list may be partly filled.
bool HostServiceMissing(const TestHost& host, const char* serviceName) {
    for (const char* missing : host.missingServices) {
        if (missing != nullptr && std::strcmp(missing, serviceName) == 0) {
            return true;
        }
    }
    return false;
}

// The host's model class

uint32_t HostGeometry::LookupName(const char* name) {
    // Codes are the index plus one, which leaves 0 free to mean an unknown name.
    for (int index = 0; index < locatorCount; ++index) {
        if (std::strcmp(locatorNames[index], name) == 0) {
            return static_cast<uint32_t>(index) + 1u;
        }
    }
    return 0;
}

// Undoes the offset added by LookupName: code 3 gives index 2, while code 0 or one above
// locatorCount gives -1.
int32_t HostGeometry::FindLocator(uint32_t, uint32_t nameCode) {
    return nameCode >= 1 && nameCode <= static_cast<uint32_t>(locatorCount)
               ? static_cast<int32_t>(nameCode) - 1
               : -1;
}

// The index is used as it comes, so the caller must have ruled out the -1 of FindLocator.
void HostGeometry::ReadLocator(int32_t index, LocatorRecord* record) {
    // Fields that are not filled below keep this pattern, so code relying on them sees junk
    // instead of convenient zeros.
    std::memset(record, 0xA5, sizeof(*record));
    std::memcpy(record->localMatrix, locatorMatrices[index], sizeof(record->localMatrix));
    record->boneIndex = locatorBones[index];
}

const float* HostAnimation::GetBoneMatrices(uint32_t) { return &bones[0][0]; }

HostModel::HostModel() : HostModelEntity(nullptr), node(), geometry(), animation() {
    // The node points into this same object, so a bytewise copy of a model would still refer to
    // the first model's geometry.
    node.geometry = &geometry;
}

ModelNode* HostModel::GetModelNode(uint32_t) { return &node; }

ModelAnimation* HostModel::GetModelAnimation() { return &animation; }

// EngineCore

void* TestCore::Allocate(uint32_t size, const char*, int32_t) {
    // Thrown before anything is allocated or recorded, so a refused request leaves the block table
    // unchanged.
    if (host->fault == HostFault::kAllocate) {
        throw HostRefusal();
    }
    // Free keeps its entries in the table, so this limit counts all blocks handed out, not just
    // those still live.
    if (host->blockCount == TestHost::kMaxBlocks) {
        return nullptr;
    }
    // malloc(0) may return null, which would look like a failed allocation, so an empty request
    // gets one byte.
    void* memory = std::malloc(size != 0 ? size : 1);
    if (memory != nullptr) {
        // Filling with a nonzero byte exposes members read before they are set: an untouched
        // 32-bit field reads 0xCDCDCDCD.
        std::memset(memory, kUninitialisedByte, size);
        host->blocks[host->blockCount++] = Block{memory, size, true};
    }
    return memory;
}

// The live flag matters as well as the address, since malloc can reuse an address that an older,
// dead entry still holds. A second free, a null or a foreign pointer matches no live entry and is
// only counted in badFrees.
void TestCore::Free(void* block) {
    for (int index = 0; index < host->blockCount; ++index) {
        Block& entry = host->blocks[index];
        if (entry.memory == block && entry.live) {
            entry.live = false;
            std::free(block);
            // The host gives the memory back first, then refuses.
            if (host->fault == HostFault::kFreeOfObject && block == host->faultBlock) {
                throw HostRefusal();
            }
            return;
        }
    }
    ++host->badFrees;
}

void* TestCore::CreateService(const char* serviceName) { return host->system.GetService(serviceName); }

void TestCore::FreeService(const char*) {
    if (host->fault == HostFault::kFreeService) {
        throw HostRefusal();
    }
}

// Only the model class can be created this way, and the id is written only on success.
bool TestCore::CreateEntity(EntityId* id, const char* className) {
    if (std::strcmp(className, kModelClassName) != 0) {
        return false;
    }
    HostModel* model = host->CreateModel();
    if (model == nullptr) {
        return false;
    }
    *id = model->Id;
    return true;
}

Entity* TestCore::GetEntityObject(EntityId* id) { return host->Find(*id); }

Attributes* TestCore::GetEntityAttribute(EntityId*, const char*) { return nullptr; }

uint32_t TestCore::SendEntityMessage(EntityId, const char*, ...) {
    ++host->sentMessages;
    return 0;
}

bool TestCore::AddToLayer(const char* layerName, EntityId id, uint32_t priority) {
    return host->AddMember(layerName, id, priority);
}

// SystemInterface

void TestSystem::EntityCreated(uint32_t idWord4, uint32_t idWord3) {
    host->createdWords[0] = idWord4;
    host->createdWords[1] = idWord3;
}

void TestSystem::EntityDestroyed(uint32_t idWord4) {
    host->destroyedWord4 = idWord4;
    // Counted before the possible throw, so a test sees the call even when it is refused.
    ++host->destroyedCount;
    if (host->fault == HostFault::kEntityDestroyed) {
        throw HostRefusal();
    }
}

void TestSystem::EntityCreating(Entity* object) { host->creatingObject = object; }

// Serial 2 gives {2, 0x51, 0x52, 0x3002, 0x4002, 0x55}. Since the words differ from one another, a
// mix-up in their order shows.
EntityId TestSystem::NewEntityId() {
    const uint32_t serial = host->nextSerial++;
    return EntityId{{serial, 0x51u, 0x52u, 0x3000u + serial, 0x4000u + serial, 0x55u}};
}

void TestSystem::Trace(const char* format, ...) {
    if (host->traceCount == TestHost::kMaxTraceLines) {
        return;
    }
    char* line = host->traces[host->traceCount++];
    va_list arguments;
    va_start(arguments, format);
    // _vsnprintf adds no terminator when the text fills the count, so the last byte is held back
    // here and set by hand below.
    _vsnprintf(line, TestHost::kTraceLineSize - 1, format, arguments);
    va_end(arguments);
    line[TestHost::kTraceLineSize - 1] = '\0';
}

void TestSystem::ExceptionRaised() {
    ++host->raisedCount;
    // Marks how many lines had been stored when the latest exception was reported, which separates
    // the traces before it from those after.
    host->raisedAtTrace = host->traceCount;
}

void* TestSystem::GetService(const char* serviceName) {
    // Checked first, so a test can hide a service that the host does have.
    if (HostServiceMissing(*host, serviceName)) {
        return nullptr;
    }
    if (std::strcmp(serviceName, kRenderServiceName) == 0) {
        // The conversion to the interface comes before the one to void*, because the receiver can
        // only cast back to the exact type whose address was stored.
        return static_cast<RenderService*>(&host->render);
    }
    if (std::strcmp(serviceName, kCollideServiceName) == 0) {
        return static_cast<CollideService*>(&host->collide);
    }
    return nullptr;
}

// The file service: the Windows functions themselves

FileHandle WindowsFiles::Open(const char* path, uint32_t access, uint32_t shareMode, uint32_t creation) {
    // Failed attempts count too. On failure CreateFileA yields INVALID_HANDLE_VALUE, not null, and
    // that is passed on unchanged.
    ++openCount;
    return CreateFileA(path, access, shareMode, nullptr, creation, kFileAttributeNormal, nullptr);
}

bool WindowsFiles::Close(FileHandle handle) {
    ++closeCount;
    return CloseHandle(handle) != 0;
}

uint32_t WindowsFiles::Seek(FileHandle handle, int32_t distance, int32_t* distanceHigh, uint32_t method) {
    static_assert(sizeof(long) == sizeof(int32_t), "LONG is 32 bits");
    return SetFilePointer(handle, distance, reinterpret_cast<long*>(distanceHigh), method);
}

bool WindowsFiles::Read(FileHandle handle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    static_assert(sizeof(unsigned long) == sizeof(uint32_t), "DWORD is 32 bits");
    // ReadFile requires a count pointer when no overlapped structure is given, so reads that omit
    // it are tallied.
    readsWithoutCount += bytesRead == nullptr ? 1 : 0;
    return ReadFile(handle, buffer, count, reinterpret_cast<unsigned long*>(bytesRead), nullptr) != 0;
}

bool IsFinite(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    // An exponent of all ones means infinity or NaN. 1.0f is 0x3F800000 and passes; infinity is
    // 0x7F800000 and does not.
    return (bits & 0x7F800000u) != 0x7F800000u;
}

// The track serves as its own handle and has a single position, so opening it again rewinds any
// earlier use.
FileHandle MemoryTrack::Open(const char*, uint32_t, uint32_t, uint32_t) {
    position_ = 0;
    return this;
}

bool MemoryTrack::Close(FileHandle) { return true; }

uint32_t MemoryTrack::Seek(FileHandle, int32_t distance, int32_t*, uint32_t method) {
    // Any method other than kFileEnd counts from the start. Negative distances work by unsigned
    // wrap-around: -128 from the end of 1000 bytes gives 872.
    position_ = (method == kFileEnd ? size : 0u) + static_cast<uint32_t>(distance);
    return position_;
}

bool MemoryTrack::Read(FileHandle, void* buffer, uint32_t count, uint32_t* bytesRead) {
    // A position beyond the end gives 0 here instead of wrapping. With 100 bytes and the position
    // at 90, a read of 20 delivers 10 and the next delivers 0, still returning true as ReadFile
    // does at end of file.
    const uint32_t available = position_ < size ? size - position_ : 0u;
    const uint32_t delivered = count < available ? count : available;
    std::memcpy(buffer, static_cast<const unsigned char*>(bytes) + position_, delivered);
    position_ += delivered;
    if (bytesRead != nullptr) {
        *bytesRead = delivered;
    }
    return true;
}

bool TestRender::SetCamera(Vector3 eye, Vector3 target, Vector3 up) {
    ++callCount;
    const Vector3 arguments[3] = {eye, target, up};
    bool finite = true;
    for (const Vector3& vector : arguments) {
        finite = finite && IsFinite(vector.x) && IsFinite(vector.y) && IsFinite(vector.z);
    }
    // Counts calls, not components: one call with several bad values adds 1.
    nonFiniteCalls += finite ? 0 : 1;
    last = CameraCall{eye, target, up};
    return true;
}

// Messages

TestMessage& TestMessage::Integer(int32_t value) {
    fields_[written_++].integer = value;
    return *this;
}

TestMessage& TestMessage::Id(const EntityId& value) {
    fields_[written_++].id = value;
    return *this;
}

TestMessage& TestMessage::Text(const char* value) {
    // Only the pointer is kept, so the string must outlive the reads.
    fields_[written_++].text = value;
    return *this;
}

// Fields come back in the order they were written, and reading past the last one gives zero.
int32_t TestMessage::ReadInteger() { return read_ < written_ ? fields_[read_++].integer : 0; }

EntityId TestMessage::ReadEntityId() { return read_ < written_ ? fields_[read_++].id : EntityId{}; }

void TestMessage::ReadString(uint32_t capacity, char* buffer) {
    const char* text = read_ < written_ && fields_[read_].text != nullptr ? fields_[read_].text : "";
    // The field is consumed even when the capacity is 0 and the buffer stays untouched.
    ++read_;
    if (capacity != 0) {
        CopyText(buffer, capacity, text);
    }
}

// The host

TestHost::TestHost() {
    // The core and system keep this address, so the host must not be moved or copied while they
    // are in use.
    core.host = this;
    core.fileService = &files;
    system.host = this;
}

TestHost::~TestHost() {
    if (module_ != nullptr) {
        // The class descriptors and the code of module entities live in the DLL, so neither may be
        // used after this.
        FreeLibrary(module_);
    }
}

bool TestHost::Load(const char* modulePath) {
    module_ = LoadLibraryA(modulePath);
    if (module_ == nullptr) {
        std::printf("cannot load %s (error %lu)\n", modulePath, GetLastError());
        return false;
    }
    // A function pointer from the loader's address: the one cast the boundary needs.
    entryAddress = GetProcAddress(module_, kDMAInterfaceName);
    const auto entry = reinterpret_cast<DMAInterfaceFunction>(entryAddress);
    if (entry == nullptr) {
        std::printf("%s exports no DMAInterface\n", modulePath);
        return false;
    }
    // The module receives addresses of members of this host, which therefore has to outlive the
    // module's use of them.
    classes = entry(&core, &system);
    return true;
}

ClassDescriptor* TestHost::FindClass(const char* className) {
    for (ClassDescriptor* descriptor = classes; descriptor != nullptr; descriptor = descriptor->next) {
        const char* name = descriptor->GetName();
        if (name != nullptr && std::strcmp(name, className) == 0) {
            return descriptor;
        }
    }
    return nullptr;
}

Entity* TestHost::CreateModuleEntity(const char* className) {
    ClassDescriptor* descriptor = FindClass(className);
    // Room is checked before creation, so no object is made that the table could not record.
    if (descriptor == nullptr || entityCount == kMaxEntities) {
        return nullptr;
    }
    Entity* object = descriptor->CreateInstance();
    if (object != nullptr) {
        // Find compares this copy of the id, so the object needs its final Id by the time
        // CreateInstance returns.
        entities[entityCount++] = HostEntity{object->Id, object, nullptr};
    }
    return object;
}

HostModel* TestHost::CreateModel() {
    if (modelCount_ == kMaxModels || entityCount == kMaxEntities) {
        return nullptr;
    }
    // Built in the host's own storage, one slot after another; the count only goes up, so slots
    // are not reused.
    HostModel* model = new (modelStorage_[modelCount_++]) HostModel();
    model->Id = system.NewEntityId();
    entities[entityCount++] = HostEntity{model->Id, model, model};
    return model;
}

EntityId TestHost::CreateCharacter() {
    // The character has no attribute tree: no "act.type", the standing eye height.
    return system.NewEntityId();
}

void TestHost::DestroyModuleEntity(Entity* object) {
    for (int index = 0; index < entityCount; ++index) {
        if (entities[index].object == object) {
            // The last entry fills the gap, so order is lost: removing A from A, B, C leaves C, B.
            // Doing this before Destroy means Find no longer returns an object that is being torn
            // down.
            entities[index] = entities[--entityCount];
            break;
        }
    }
    object->Destroy(1);
}

// The execute layer finishes for its members before the realize layer begins. Members are looked
// up by id at each step, so one whose entity has been destroyed is skipped, though its layer entry
// remains.
void TestHost::RunFrame(uint32_t elapsedMs) {
    const char* layers[2] = {kExecuteLayerName, kRealizeLayerName};
    for (const char* layer : layers) {
        const bool realize = std::strcmp(layer, kRealizeLayerName) == 0;
        for (int member = 0; member < memberCount; ++member) {
            if (std::strcmp(members[member].layer, layer) != 0) {
                continue;
            }
            Entity* object = Find(members[member].id);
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
}

Entity* TestHost::Find(const EntityId& id) {
    for (int index = 0; index < entityCount; ++index) {
        if (entities[index].id == id) {
            return entities[index].object;
        }
    }
    return nullptr;
}

bool TestHost::AddMember(const char* layerName, const EntityId& id, uint32_t priority) {
    if (memberCount == kMaxLayerMembers) {
        return false;
    }
    LayerMember& member = members[memberCount];
    CopyText(member.layer, sizeof(member.layer), layerName);
    member.id = id;
    member.priority = priority;
    // Kept in priority order, so each layer runs from the lowest priority up.
    int slot = memberCount++;
    // Both layers share this one sorted table. The strict comparison keeps equal priorities in
    // order of arrival: adding 10 to 10, 20, 20 places it after the first 10.
    while (slot > 0 && members[slot - 1].priority > members[slot].priority) {
        const LayerMember moved = members[slot - 1];
        members[slot - 1] = members[slot];
        members[slot] = moved;
        --slot;
    }
    return true;
}

// Blocks the module has not yet given back; a test can compare the figure before and after to find
// leaks.
int TestHost::LiveBlocks() const {
    int live = 0;
    for (int index = 0; index < blockCount; ++index) {
        live += blocks[index].live ? 1 : 0;
    }
    return live;
}

bool TestHost::IsLive(const void* memory) const {
    for (int index = 0; index < blockCount; ++index) {
        // An address may appear in several entries after reuse, so the search goes on past dead
        // ones.
        if (blocks[index].memory == memory && blocks[index].live) {
            return true;
        }
    }
    return false;
}
