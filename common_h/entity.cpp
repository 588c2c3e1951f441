/*
 * Takes an entity through its life with the host: construction announces it and stores an id, the
 * getters fetch host services on demand, and destruction signs it off before its memory may be
 * freed. Many of the other operations are plain defaults for derived classes to replace.
 * SystemPointer must be set before the first entity is made, and CorePointer before one is freed.
 */
#include "common_h/entity.h"

#include <climits>

#include "common_h/host_pointers.h"
#include "host/engine_core.h"
#include "host/services.h"
#include "host/system_interface.h"

EntityBase::EntityBase() {
    Id = EntityId();
    ServerFlag = false;
    ServerFlagPending = true;
    GeometryServicePointer = nullptr;
    RenderServicePointer = nullptr;
    CollideServicePointer = nullptr;
    HostValue = kInitialHostValue;
    AttributesPointer = nullptr;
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

// An exception from the host's sign-off may leave this destructor; under the default noexcept it
// would end the program.
EntityBase::~EntityBase() noexcept(false) { SystemPointer->EntityDestroyed(Id.words[4]); }

EntityBase::ReleaseOnExit::~ReleaseOnExit() noexcept(false) {
    if (memory_ != nullptr) {
        CorePointer->Free(memory_);
    }
}

void EntityBase::Destroy(uint32_t flags) {
    // Declared before the destructor call so that it acts after it, using only the address it
    // saved.
    ReleaseOnExit release(this, flags);
    this->~EntityBase();
}

bool EntityBase::Init() { return true; }

void EntityBase::Execute(uint32_t) {}

void EntityBase::Realize(uint32_t) {}

uint32_t EntityBase::ProcessMessage(Message&) { return 0; }

void EntityBase::ReservedEvent(uint32_t, uint32_t, uint32_t) {}

bool EntityBase::ReservedCheckA(uint32_t) { return true; }

bool EntityBase::ReservedCheckB(uint32_t) { return true; }

uint32_t EntityBase::ReservedQuery(uint32_t) { return 0; }

RenderService* EntityBase::GetRenderService() {
    // Asks the host on each call, while the other two getters keep their first non-null answer and
    // ask again only after a null one.
    RenderServicePointer = static_cast<RenderService*>(SystemPointer->GetService(kRenderServiceName));
    return RenderServicePointer;
}

GeometryService* EntityBase::GetGeometryService() {
    if (GeometryServicePointer == nullptr) {
        GeometryServicePointer =
            static_cast<GeometryService*>(SystemPointer->GetService(kGeometryServiceName));
    }
    return GeometryServicePointer;
}

CollideService* EntityBase::GetCollideService() {
    if (CollideServicePointer == nullptr) {
        CollideServicePointer = static_cast<CollideService*>(SystemPointer->GetService(kCollideServiceName));
    }
    return CollideServicePointer;
}

void EntityBase::SetServer(bool isServer) {
    ServerFlag = isServer;
    ServerFlagPending = false;
}

// This can trigger the attribute read in IsServer; while the flag is pending and no tree is
// attached, the answer is true.
bool EntityBase::IsClient() { return !IsServer(); }

uint32_t EntityBase::GetHostValue() { return HostValue; }

void EntityBase::SetHostValue(uint32_t value) { HostValue = value; }

void EntityBase::ReservedHookA() {}

void EntityBase::ReservedHookB() {}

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
        // For "4294967296" the magnitude is 429496729 after nine digits; the tenth takes it past
        // 2147483647, so it is cut to that, and further digits are skipped.
        if (magnitude < limit) {
            magnitude = magnitude * 10 + (*cursor - '0');
            if (magnitude > limit) {
                magnitude = limit;
            }
        }
    }
    // The sign is applied in 64 bits, so 2147483648 can become INT32_MIN. Text with no digits
    // gives 0.
    return static_cast<int32_t>(negative ? -magnitude : magnitude);
}
