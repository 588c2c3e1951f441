// The class list through which the host learns the module's entity classes and creates
// their instances. The host reads the record and calls the table by place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

class Entity;

class ClassDescriptor {
public:
    // Pushes this descriptor onto the front of the class list.
    ClassDescriptor();

    // 1: destruction, then the memory back to the host when bit 0 of `flags` is set.
    virtual void Destroy(uint32_t flags);
    // 2: the host's query; the module answers false.
    virtual bool ReservedQueryA();
    // 3: the class name, static text; the base has none.
    virtual const char* GetName();
    // 4: a new instance, counted; the base makes none.
    virtual Entity* CreateInstance();
    // 5 to 7: the reference count.
    virtual void ReleaseReference();
    virtual int32_t GetReferenceCount();
    virtual void ClearReferences();
    // 8: the host's second query; the module answers false.
    virtual bool ReservedQueryB();

    // The next descriptor of the class list, null at the end.
    ClassDescriptor* next;
    // The host's word: zero at construction, never read by the module.
    uint32_t hostWord;
    int32_t referenceCount;

protected:
    // Not virtual: the host destroys through slot 1. A descriptor stays linked when destroyed.
    ~ClassDescriptor() = default;
};

HOST_LAYOUT_CHECKS_BEGIN
#if HOST_32BIT_LAYOUT
static_assert(sizeof(ClassDescriptor) == 16, "ClassDescriptor is four 32-bit words");
static_assert(offsetof(ClassDescriptor, next) == 4 && offsetof(ClassDescriptor, hostWord) == 8 &&
                  offsetof(ClassDescriptor, referenceCount) == 12,
              "ClassDescriptor: table, next, the host's word, the count");
#endif
HOST_LAYOUT_CHECKS_END

// The first descriptor of the class list, null while it is empty.
extern ClassDescriptor* ClassListHead;
