#include "module/class_descriptor.h"

#include "common_h/host_pointers.h"
#include "host/engine_core.h"

// Constant-initialised, so it is null before any descriptor's constructor runs at load.
ClassDescriptor* ClassListHead = nullptr;

ClassDescriptor::ClassDescriptor() : next(ClassListHead), hostWord(0), referenceCount(0) {
    ClassListHead = this;
}

void ClassDescriptor::Destroy(uint32_t flags) {
    this->~ClassDescriptor();
    if ((flags & 1u) != 0) {
        CorePointer->Free(this);
    }
}

bool ClassDescriptor::ReservedQueryA() { return false; }

const char* ClassDescriptor::GetName() { return nullptr; }

Entity* ClassDescriptor::CreateInstance() { return nullptr; }

void ClassDescriptor::ReleaseReference() {
    // Wraps like the host's own 32-bit counter would, never into undefined behaviour.
    referenceCount = static_cast<int32_t>(static_cast<uint32_t>(referenceCount) - 1u);
}

int32_t ClassDescriptor::GetReferenceCount() { return referenceCount; }

void ClassDescriptor::ClearReferences() { referenceCount = 0; }

bool ClassDescriptor::ReservedQueryB() { return false; }
