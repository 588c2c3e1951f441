// The module's class list and the behaviour its descriptors share.
#pragma once

#include <cstdint>

#include "host/class_descriptor.h"

// A descriptor of static storage duration pushes itself onto the class list at load. Derived
// classes give the name and make the instances.
class ClassDescriptorBase : public ClassDescriptor {
public:
    ClassDescriptorBase();

    // Destroys the descriptor; its memory is the module's own and never goes to the host.
    void Destroy(uint32_t flags) override;
    // The host's queries: the module answers false to both.
    bool ReservedQueryA() override;
    bool ReservedQueryB() override;
    const char* GetName() override;
    Entity* CreateInstance() override;
    void ReleaseReference() override;
    int32_t GetReferenceCount() override;
    void ClearReferences() override;

protected:
    // A descriptor stays linked when destroyed.
    ~ClassDescriptorBase() = default;
};

// The first descriptor of the class list, null while it is empty.
extern ClassDescriptor* ClassListHead;
