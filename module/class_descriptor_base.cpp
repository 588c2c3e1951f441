#include "module/class_descriptor_base.h"

// Constant-initialised, so it is null before any descriptor's constructor runs at load.
ClassDescriptor* ClassListHead = nullptr;

ClassDescriptorBase::ClassDescriptorBase() {
    next = ClassListHead;
    hostWord = 0;
    referenceCount = 0;
    ClassListHead = this;
}

// Bit 0 of the flags asks for the memory back through the host's Free, but a descriptor is
// an object of the module's own static storage that the host never allocated: it is only
// destroyed, whatever the flags.
void ClassDescriptorBase::Destroy(uint32_t) { this->~ClassDescriptorBase(); }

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
