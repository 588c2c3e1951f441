#include "shotrig/shotrig.h"

#include <new>

#include "common_h/exs.h"
#include "common_h/host_pointers.h"
#include "host/engine_core.h"
#include "host/message.h"

namespace {

// Built at load, before the host can call DMAInterface; it stays in the class list for good.
ShotrigDescriptor shotrigDescriptor;

}  // namespace

const char* ShotrigDescriptor::GetName() { return kShotrigClassName; }

Entity* ShotrigDescriptor::CreateInstance() {
    // Counted first, so the count also grows when the allocation fails.
    referenceCount = static_cast<int32_t>(static_cast<uint32_t>(referenceCount) + 1u);
    void* memory = CorePointer->Allocate(sizeof(Shotrig), __FILE__, __LINE__);
    if (memory == nullptr) {
        return nullptr;
    }
    // A construction that throws hands the memory back before the exception goes on. Freed
    // in a handler, not in a destructor, so a Free that throws as well reaches the host.
    try {
        return new (memory) Shotrig();
    } catch (...) {
        CorePointer->Free(memory);
        throw;
    }
}

Shotrig::Shotrig()
    : renderService(nullptr),
      collideService(nullptr),
      cameraPosition(),
      cameraAngles(),
      modelId(),
      characterId(),
      playTime(0.0f),
      keyCount(0),
      keys(nullptr) {}

namespace {

// Returns a rig's keys when it goes out of scope, also while an exception from the host passes.
class KeysRelease {
public:
    explicit KeysRelease(CameraKey*& keys) : keys_(keys) {}
    KeysRelease(const KeysRelease&) = delete;
    KeysRelease& operator=(const KeysRelease&) = delete;
    // The host's Free may throw _EXS; it goes on to the host.
    ~KeysRelease() noexcept(false) {
        if (keys_ != nullptr) {
            CameraKey* released = keys_;
            keys_ = nullptr;
            CorePointer->Free(released);
        }
    }

private:
    CameraKey*& keys_;
};

}  // namespace

Shotrig::~Shotrig() noexcept(false) {
    // The keys go back after "coll" also when FreeService throws, and the Entity part signs
    // off last whichever of the two throws.
    KeysRelease keysRelease(keys);
    CorePointer->FreeService(kCollideServiceName);
}

void Shotrig::Destroy(uint32_t flags) {
    ReleaseOnExit release(this, flags);
    this->~Shotrig();
}

bool Shotrig::Init() {
    renderService = static_cast<RenderService*>(CorePointer->CreateService(kRenderServiceName));
    if (renderService == nullptr) {
        RaiseFatal(kNoRenderServiceMessage);
    }
    collideService = static_cast<CollideService*>(CorePointer->CreateService(kCollideServiceName));
    if (collideService == nullptr) {
        RaiseFatal(kNoCollideServiceMessage);
    }
    CorePointer->AddToLayer(kExecuteLayerName, Id, kShotrigExecutePriority);
    return true;
}

uint32_t Shotrig::ProcessMessage(Message& message) {
    const int32_t code = message.ReadInteger();
    if (code == kBindMessageCode) {
        playTime = 0.0f;
        modelId = message.ReadEntityId();
        characterId = message.ReadEntityId();
    } else if (code == kLoadTrackMessageCode) {
        playTime = 0.0f;
        char name[kTrackNameCapacity] = {};
        message.ReadString(kTrackNameCapacity, name);
        // The host may fill the whole buffer; the name ends inside it all the same.
        name[kTrackNameCapacity - 1] = '\0';
        LoadTrack(name);
    }
    return 0;
}
