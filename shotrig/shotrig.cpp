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
    // A construction that throws hands the memory back before the exception goes on.
    struct ReturnOnThrow {
        void* memory;
        ~ReturnOnThrow() {
            if (memory != nullptr) {
                CorePointer->Free(memory);
            }
        }
    } guard{memory};
    Shotrig* rig = new (memory) Shotrig();
    guard.memory = nullptr;
    return rig;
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

Shotrig::~Shotrig() noexcept(false) {
    // The Entity part signs off last, also when one of these throws.
    CorePointer->FreeService(kCollideServiceName);
    if (keys != nullptr) {
        CameraKey* released = keys;
        keys = nullptr;
        CorePointer->Free(released);
    }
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
