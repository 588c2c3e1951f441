// The host's message object. Each read takes the next field, in order; the first field of
// every message is its 32-bit code.
#pragma once

#include <cstdint>

struct EntityId;

class Message {
public:
    virtual int32_t ReadInteger() = 0;
    // A copy of the next field's 24-byte id.
    virtual EntityId ReadEntityId() = 0;
    // Copies the next field's text into `buffer` of `capacity` bytes.
    virtual void ReadString(uint32_t capacity, char* buffer) = 0;

protected:
    Message() = default;
    ~Message() = default;
};
