// The host's attribute-tree nodes and the lookups the module runs on them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"
#include "rules/ascii_case.h"

// Turns node names into the codes that nodes hold, and back. The host's object.
class NameCodec {
public:
    virtual void CodecReserved0() {}
    virtual void CodecReserved1() {}
    // The name text of a code. Borrowed.
    virtual const char* CodeToName(uint32_t code) = 0;
    // The code of the name made of the first `length` characters of `text`.
    virtual uint32_t PrefixToCode(const char* text, uint32_t length) = 0;
    // The code of the whole text.
    virtual uint32_t NameToCode(const char* text) = 0;

protected:
    NameCodec() = default;
    ~NameCodec() = default;
};

// A node of the host's tree. The module only reads nodes; the host owns them.
struct Attributes {
    NameCodec* Codec;
    uint32_t ChildCount;
    uint32_t NameCode;
    char* Value;
    Attributes** Children;

    // The node at the dotted `path` below `root`, converting names with this node's codec
    // at every level. Only the first child of a matching code is followed.
    Attributes* FindAClass(Attributes* root, const char* path);

    // The value of the first direct child whose name equals `name`, ASCII letters folded.
    const char* GetAttribute(const char* name);
};

#if HOST_32BIT_LAYOUT
static_assert(sizeof(Attributes) == 20, "Attributes begins with five 32-bit fields");
static_assert(offsetof(Attributes, Codec) == 0 && offsetof(Attributes, ChildCount) == 4 &&
                  offsetof(Attributes, NameCode) == 8 && offsetof(Attributes, Value) == 12 &&
                  offsetof(Attributes, Children) == 16,
              "Attributes fields at 0, 4, 8, 12, 16");
#endif
