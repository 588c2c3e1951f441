// The host's attribute trees: the node record the module reads and the codec that turns node
// names into the codes nodes hold, and back. The host owns every node and the codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/host_abi.h"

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

// A node of the host's tree; what the host keeps after these fields is its own.
struct Attributes {
    NameCodec* Codec;
    uint32_t ChildCount;
    uint32_t NameCode;
    // Zero-terminated, or null.
    char* Value;
    // ChildCount node pointers; not read when there are none.
    Attributes** Children;
};

#if HOST_32BIT_LAYOUT
static_assert(sizeof(Attributes) == 20, "Attributes begins with five 32-bit fields");
static_assert(offsetof(Attributes, Codec) == 0 && offsetof(Attributes, ChildCount) == 4 &&
                  offsetof(Attributes, NameCode) == 8 && offsetof(Attributes, Value) == 12 &&
                  offsetof(Attributes, Children) == 16,
              "Attributes fields at 0, 4, 8, 12, 16");
#endif
