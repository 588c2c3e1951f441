// The development host's message object: a list of fields read one after another.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "host/entity.h"
#include "host/message.h"

namespace devhost {

class HostMessage : public Message {
public:
    HostMessage() = default;
    // Fields laid out by `format`: 'l' a 32-bit integer, 'i' an EntityId, 's' a text,
    // 'f' a float. An unknown letter ends the message.
    static HostMessage FromFormat(const char* format, va_list arguments);

    HostMessage& Integer(int32_t value);
    HostMessage& Id(const EntityId& value);
    HostMessage& Text(std::string value);
    HostMessage& Float(float value);

    int32_t ReadInteger() override;
    EntityId ReadEntityId() override;
    void ReadString(uint32_t capacity, char* buffer) override;

    // A host that copies a long text without ending it inside the buffer.
    void SetUnterminatedStrings(bool unterminated) { unterminated_ = unterminated; }
    size_t ReadsMade() const { return next_; }
    const std::string& format() const { return format_; }

private:
    struct Field {
        char kind = 'l';
        int32_t integer = 0;
        float real = 0.0f;
        EntityId id;
        std::string text;
    };
    const Field* Next(char kind);
    HostMessage& Add(Field field);

    std::vector<Field> fields_;
    std::string format_;
    size_t next_ = 0;
    bool unterminated_ = false;
};

}  // namespace devhost
