// The class list as the host reads and calls it: a record per entity class, linked through
// `next`, whose table the host calls by place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

class Entity;

class ClassDescriptor {
public:
    // 1: destruction, then the memory back through EngineCore Free when bit 0 of `flags` is set.
    virtual void Destroy(uint32_t flags) = 0;
    // 2: the host's query.
    virtual bool ReservedQueryA() = 0;
    // 3: the class name, static text owned by the module; null when it has none.
    virtual const char* GetName() = 0;
    // 4: a new instance of the class, counted; null when none could be made. The host destroys
    // it through its slot 1.
    virtual Entity* CreateInstance() = 0;
    // 5: one reference less, with no lower bound.
    virtual void ReleaseReference() = 0;
    // 6
    virtual int32_t GetReferenceCount() = 0;
    // 7: the count back to zero.
    virtual void ClearReferences() = 0;
    // 8: the host's second query.
    virtual bool ReservedQueryB() = 0;

    // The next descriptor of the class list, null at the end.
    ClassDescriptor* next;
    // The host's word.
    uint32_t hostWord;
    int32_t referenceCount;

protected:
    ClassDescriptor() = default;
    ClassDescriptor(const ClassDescriptor&) = delete;
    ClassDescriptor& operator=(const ClassDescriptor&) = delete;
    // Not virtual: the host destroys through slot 1.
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
