#include "common_h/entity.h"

#include <climits>

#include "common_h/host_pointers.h"
#include "host/engine_core.h"
#include "host/system_interface.h"

Entity::Entity()
    : Id(),
      ServerFlag(false),
      ServerFlagPending(true),
      GeometryServicePointer(nullptr),
      RenderServicePointer(nullptr),
      CollideServicePointer(nullptr),
      HostValue(kInitialHostValue),
      AttributesPointer(nullptr) {
    SystemPointer->EntityCreating(this);
    Id = SystemPointer->NewEntityId();
    SystemPointer->EntityCreated(Id.words[4], Id.words[3]);
    // The host may call the accessors while it registers the object: they find defined values
    // then, and the entity starts from these whatever the host set in the meantime.
    GeometryServicePointer = nullptr;
    RenderServicePointer = nullptr;
    CollideServicePointer = nullptr;
    ServerFlag = false;
    ServerFlagPending = true;
    HostValue = kInitialHostValue;
}

Entity::~Entity() noexcept(false) { SystemPointer->EntityDestroyed(Id.words[4]); }

Entity::ReleaseOnExit::~ReleaseOnExit() noexcept(false) {
    if (memory_ != nullptr) {
        CorePointer->Free(memory_);
    }
}

void Entity::Destroy(uint32_t flags) {
    ReleaseOnExit release(this, flags);
    this->~Entity();
}

bool Entity::Init() { return true; }

void Entity::Execute(uint32_t) {}

void Entity::Realize(uint32_t) {}

uint32_t Entity::ProcessMessage(Message&) { return 0; }

void Entity::ReservedEvent(uint32_t, uint32_t, uint32_t) {}

bool Entity::ReservedCheckA(uint32_t) { return true; }

bool Entity::ReservedCheckB(uint32_t) { return true; }

uint32_t Entity::ReservedQuery(uint32_t) { return 0; }

RenderService* Entity::GetRenderService() {
    RenderServicePointer = static_cast<RenderService*>(SystemPointer->GetService(kRenderServiceName));
    return RenderServicePointer;
}

GeometryService* Entity::GetGeometryService() {
    if (GeometryServicePointer == nullptr) {
        GeometryServicePointer =
            static_cast<GeometryService*>(SystemPointer->GetService(kGeometryServiceName));
    }
    return GeometryServicePointer;
}

CollideService* Entity::GetCollideService() {
    if (CollideServicePointer == nullptr) {
        CollideServicePointer = static_cast<CollideService*>(SystemPointer->GetService(kCollideServiceName));
    }
    return CollideServicePointer;
}

void Entity::SetServer(bool isServer) {
    ServerFlag = isServer;
    ServerFlagPending = false;
}

bool Entity::IsClient() { return !IsServer(); }

uint32_t Entity::GetHostValue() { return HostValue; }

void Entity::SetHostValue(uint32_t value) { HostValue = value; }

void Entity::ReservedHookA() {}

void Entity::ReservedHookB() {}

int32_t ReadSignedDecimal32(const char* text) {
    const char* cursor = text;
    while (*cursor == ' ' || (*cursor >= '\t' && *cursor <= '\r')) {
        ++cursor;
    }
    bool negative = false;
    if (*cursor == '+' || *cursor == '-') {
        negative = *cursor == '-';
        ++cursor;
    }
    // Accumulate the magnitude in 64 bits and stop growing it once it is past the 32-bit
    // range, so that no digit string can overflow.
    const int64_t limit = negative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t magnitude = 0;
    for (; *cursor >= '0' && *cursor <= '9'; ++cursor) {
        if (magnitude < limit) {
            magnitude = magnitude * 10 + (*cursor - '0');
            if (magnitude > limit) {
                magnitude = limit;
            }
        }
    }
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}
