#include "module/class_descriptor_base.h"

#include "common_h/host_pointers.h"
#include "host/engine_core.h"

// Constant-initialised, so it is null before any descriptor's constructor runs at load.
ClassDescriptor* ClassListHead = nullptr;

ClassDescriptorBase::ClassDescriptorBase() {
    next = ClassListHead;
    hostWord = 0;
    referenceCount = 0;
    ClassListHead = this;
}

void ClassDescriptorBase::Destroy(uint32_t flags) {
    this->~ClassDescriptorBase();
    if ((flags & 1u) != 0) {
        CorePointer->Free(this);
    }
}

bool ClassDescriptorBase::ReservedQueryA() { return false; }

const char* ClassDescriptorBase::GetName() { return nullptr; }

Entity* ClassDescriptorBase::CreateInstance() { return nullptr; }

void ClassDescriptorBase::ReleaseReference() {
    // Wraps like the host's own 32-bit counter would, never into undefined behaviour.
    referenceCount = static_cast<int32_t>(static_cast<uint32_t>(referenceCount) - 1u);
}

int32_t ClassDescriptorBase::GetReferenceCount() { return referenceCount; }

void ClassDescriptorBase::ClearReferences() { referenceCount = 0; }

bool ClassDescriptorBase::ReservedQueryB() { return false; }
