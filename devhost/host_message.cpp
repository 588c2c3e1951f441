/*
 * Builds a message as a list of typed fields and reads it back in the same order. The adders,
 * which FromFormat also uses, end in Add, so the format text gains one letter per field. The
 * readers go through Next, which moves one shared cursor; a read of the wrong kind or past the end
 * yields zero, a default id or an empty text instead of an error.
 */
#include "devhost/host_message.h"

#include <algorithm>
#include <cstring>

namespace devhost {

HostMessage HostMessage::FromFormat(const char* format, va_list arguments) {
    HostMessage message;
    for (const char* letter = format != nullptr ? format : ""; *letter != '\0'; ++letter) {
        switch (*letter) {
            case 'l':
                message.Integer(static_cast<int32_t>(va_arg(arguments, int)));
                break;
            case 'i': {
                // The same six words as an EntityId, read as a plain record.
                struct RawId {
                    uint32_t words[6];
                };
                const RawId raw = va_arg(arguments, RawId);
                EntityId id;
                std::memcpy(id.words, raw.words, sizeof(id.words));
                message.Id(id);
                break;
            }
            case 's': {
                const char* text = va_arg(arguments, const char*);
                message.Text(text != nullptr ? text : "");
                break;
            }
            case 'f':
                // A float passed through an ellipsis is promoted to double and must be taken as
                // one.
                message.Float(static_cast<float>(va_arg(arguments, double)));
                break;
            default:
                // The size of an unknown argument is unknown, so nothing after it can be read; the
                // fields gathered so far are kept.
                return message;
        }
    }
    return message;
}

HostMessage& HostMessage::Add(Field field) {
    format_ += field.kind;
    fields_.push_back(std::move(field));
    return *this;
}

HostMessage& HostMessage::Integer(int32_t value) {
    Field field;
    field.kind = 'l';
    field.integer = value;
    return Add(std::move(field));
}

HostMessage& HostMessage::Id(const EntityId& value) {
    Field field;
    field.kind = 'i';
    field.id = value;
    return Add(std::move(field));
}

HostMessage& HostMessage::Text(std::string value) {
    Field field;
    field.kind = 's';
    field.text = std::move(value);
    return Add(std::move(field));
}

HostMessage& HostMessage::Float(float value) {
    Field field;
    field.kind = 'f';
    field.real = value;
    return Add(std::move(field));
}

// The cursor advances on a mismatch and past the end too, so a wrong read uses up its field and
// ReadsMade counts attempts.
const HostMessage::Field* HostMessage::Next(char kind) {
    if (next_ >= fields_.size()) {
        ++next_;
        return nullptr;
    }
    const Field* field = &fields_[next_++];
    return field->kind == kind ? field : nullptr;
}

int32_t HostMessage::ReadInteger() {
    const Field* field = Next('l');
    return field != nullptr ? field->integer : 0;
}

EntityId HostMessage::ReadEntityId() {
    const Field* field = Next('i');
    return field != nullptr ? field->id : EntityId{};
}

void HostMessage::ReadString(uint32_t capacity, char* buffer) {
    const Field* field = Next('s');
    // Tested after Next, so a read with no room still consumes its field.
    if (capacity == 0) {
        return;
    }
    const std::string text = field != nullptr ? field->text : std::string();
    if (unterminated_) {
        const size_t copied = std::min<size_t>(text.size(), capacity);
        std::memcpy(buffer, text.data(), copied);
        // The zero is written only if space is left: "abcd" into 4 bytes fills all four.
        if (copied < capacity) {
            buffer[copied] = '\0';
        }
        return;
    }
    // Room is kept for the zero: "abcd" into 4 bytes becomes "abc". The capacity is at least 1
    // here, so the subtraction cannot wrap.
    const size_t copied = std::min<size_t>(text.size(), capacity - 1);
    std::memcpy(buffer, text.data(), copied);
    buffer[copied] = '\0';
}

}  // namespace devhost
