/*
 * Reads one glTF accessor into a flat list of doubles, after checking that its kind suits the use
 * and that its elements lie inside the buffer. ReadAccessor resolves the accessor, its view and
 * its buffer in turn, testing each index before using it. The kind check runs before the layout is
 * computed, and the layout check before any element is read, because each later step relies on
 * what the earlier ones ruled out. Failures return false with an error that starts with the
 * accessor's number.
 */
#include "tools/gltf/gltf_accessor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace gltf {

namespace {

// The largest stride glTF allows.
constexpr uint64_t kLongestStride = 252;

const char* UseName(AccessorUse use) {
    switch (use) {
        case AccessorUse::kTimes:
            return "key times";
        case AccessorUse::kTranslation:
            return "a translation";
        case AccessorUse::kRotation:
            return "a rotation";
        case AccessorUse::kScalar:
            return "a number";
        default:
            return "a scale";
    }
}

// Translation falls to the default along with scale, as both have three components. A rotation is
// a quaternion, hence four.
int TypeOf(AccessorUse use) {
    switch (use) {
        case AccessorUse::kTimes:
        case AccessorUse::kScalar:
            return TINYGLTF_TYPE_SCALAR;
        case AccessorUse::kRotation:
            return TINYGLTF_TYPE_VEC4;
        default:
            return TINYGLTF_TYPE_VEC3;
    }
}

const char* TypeName(int type) {
    switch (type) {
        case TINYGLTF_TYPE_SCALAR:
            return "SCALAR";
        case TINYGLTF_TYPE_VEC2:
            return "VEC2";
        case TINYGLTF_TYPE_VEC3:
            return "VEC3";
        case TINYGLTF_TYPE_VEC4:
            return "VEC4";
        case TINYGLTF_TYPE_MAT2:
            return "MAT2";
        case TINYGLTF_TYPE_MAT3:
            return "MAT3";
        case TINYGLTF_TYPE_MAT4:
            return "MAT4";
        default:
            return "unknown";
    }
}

// Times, translations and scales are floats; a rotation may also be normalised signed or
// unsigned bytes or shorts.
bool Allowed(AccessorUse use, int componentType, bool normalized) {
    // Normalising maps integers to fractions, so the flag is refused on floats and required on the
    // integer types.
    if (componentType == TINYGLTF_COMPONENT_TYPE_FLOAT) {
        return !normalized;
    }
    if (use != AccessorUse::kRotation || !normalized) {
        return false;
    }
    return componentType == TINYGLTF_COMPONENT_TYPE_BYTE ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE ||
           componentType == TINYGLTF_COMPONENT_TYPE_SHORT ||
           componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT;
}

// The default stands for FLOAT, the only other type that Allowed lets through.
uint64_t ComponentBytes(int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return 1;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            return 2;
        default:
            return 4;
    }
}

// Copies through memcpy because the buffer's start need not be aligned for the type. The default
// case reads an unsigned short, which holds only because CheckKind has refused every type not
// listed here.
double Component(const unsigned char* at, int componentType) {
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_FLOAT: {
            float number;
            std::memcpy(&number, at, sizeof number);
            return number;
        }
        case TINYGLTF_COMPONENT_TYPE_BYTE: {
            int8_t number;
            std::memcpy(&number, at, sizeof number);
            // The signed range has one more negative value than positive: -128 / 127 is about
            // -1.008, so it is clamped to -1, while 127 gives exactly 1. Shorts below need the
            // same for -32768.
            return std::max(number / 127.0, -1.0);
        }
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            return *at / 255.0;
        case TINYGLTF_COMPONENT_TYPE_SHORT: {
            int16_t number;
            std::memcpy(&number, at, sizeof number);
            return std::max(number / 32767.0, -1.0);
        }
        default: {
            uint16_t number;
            std::memcpy(&number, at, sizeof number);
            return number / 65535.0;
        }
    }
}

}  // namespace

// The number is added even for known types, so that an unknown one can still be identified: a
// float gives "FLOAT (5126)".
std::string ComponentTypeName(int componentType) {
    const char* name = "an unknown type";
    switch (componentType) {
        case TINYGLTF_COMPONENT_TYPE_BYTE:
            name = "BYTE";
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
            name = "UNSIGNED_BYTE";
            break;
        case TINYGLTF_COMPONENT_TYPE_SHORT:
            name = "SHORT";
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT:
            name = "UNSIGNED_SHORT";
            break;
        case TINYGLTF_COMPONENT_TYPE_INT:
            name = "INT, which glTF does not have";
            break;
        case TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT:
            name = "UNSIGNED_INT";
            break;
        case TINYGLTF_COMPONENT_TYPE_FLOAT:
            name = "FLOAT";
            break;
        case TINYGLTF_COMPONENT_TYPE_DOUBLE:
            name = "DOUBLE, which glTF does not have";
            break;
        default:
            break;
    }
    return std::string(name) + " (" + std::to_string(componentType) + ")";
}

namespace {

// What the accessor holds, against what its use needs: dense, its type, its component type, a
// count camtrack reads.
bool CheckKind(const tinygltf::Accessor& accessor, AccessorUse use, const std::string& name,
               std::string* error) {
    // A sparse accessor replaces some elements from a separate list, so reading its buffer view
    // alone would give wrong numbers.
    if (accessor.sparse.isSparse) {
        *error = name + " is sparse, which camtrack does not read";
        return false;
    }
    // Once this passes, the type has 1, 3 or 4 components, which the layout's sizes depend on.
    if (accessor.type != TypeOf(use)) {
        *error = name + " is " + TypeName(accessor.type) + ", but " + UseName(use) + " is " +
                 TypeName(TypeOf(use));
        return false;
    }
    if (!Allowed(use, accessor.componentType, accessor.normalized)) {
        *error = name + " holds " + (accessor.normalized ? "normalized " : "") +
                 ComponentTypeName(accessor.componentType) + ", which glTF does not allow for " +
                 UseName(use) +
                 (use == AccessorUse::kRotation
                      ? " (FLOAT, or normalized BYTE, UNSIGNED_BYTE, SHORT or UNSIGNED_SHORT)"
                      : " (FLOAT)");
        return false;
    }
    // Refusing zero lets CheckLayout compute count - 1 without wrapping, and the upper limit
    // bounds the memory that ReadElements asks for.
    if (accessor.count == 0 || accessor.count > kMostAccessorElements) {
        *error = name + " holds " + std::to_string(accessor.count) + " elements; camtrack reads 1 to " +
                 std::to_string(kMostAccessorElements);
        return false;
    }
    return true;
}

// Where an accessor's elements lie in its buffer.
struct Layout {
    uint64_t size = 0;  // the buffer's bytes
    uint64_t components = 0;
    uint64_t componentBytes = 0;
    uint64_t elementBytes = 0;
    // Bytes from the start of one element to the start of the next, never zero, so it can be
    // divided by.
    uint64_t stride = 0;
    // viewOffset counts from the start of the buffer, but offset counts from the start of the
    // view.
    uint64_t viewOffset = 0, viewLength = 0, offset = 0;
    uint64_t count = 0;
};

Layout LayoutOf(const tinygltf::Accessor& accessor, const tinygltf::BufferView& view, std::string_view data) {
    Layout layout;
    layout.size = data.size();
    layout.components =
        static_cast<uint64_t>(tinygltf::GetNumComponentsInType(static_cast<uint32_t>(accessor.type)));
    layout.componentBytes = ComponentBytes(accessor.componentType);
    layout.elementBytes = layout.componentBytes * layout.components;
    // A byteStride of 0 means that elements are packed: three floats then step by 12 bytes.
    layout.stride = view.byteStride != 0 ? uint64_t{view.byteStride} : layout.elementBytes;
    layout.viewOffset = view.byteOffset;
    layout.viewLength = view.byteLength;
    layout.offset = accessor.byteOffset;
    layout.count = accessor.count;
    return layout;
}

// The view within its buffer, its stride, the accessor's alignment and its elements within the view.
bool CheckLayout(const Layout& layout, bool strided, const std::string& name, std::string* error) {
    const uint64_t size = layout.size, elementBytes = layout.elementBytes, stride = layout.stride;
    const uint64_t viewOffset = layout.viewOffset, viewLength = layout.viewLength, offset = layout.offset;
    const uint64_t componentBytes = layout.componentBytes, count = layout.count;
    // Each sum is checked before it is made, against the bytes the buffer holds.
    if (viewOffset > size || viewLength > size - viewOffset) {
        *error = name + "'s buffer view (" + std::to_string(viewOffset) + " + " + std::to_string(viewLength) +
                 " bytes) reaches past the end of its buffer of " + std::to_string(size) + " bytes";
        return false;
    }
    // Only a stride that the view states is tested, since a packed one is the element's own size.
    // A stride below that size would make elements overlap.
    if (strided && (stride < elementBytes || stride > kLongestStride || stride % 4 != 0)) {
        *error = name + "'s buffer view has a stride of " + std::to_string(stride) +
                 " bytes; glTF allows multiples of 4 from the element's size up to 252";
        return false;
    }
    // Both the offset in the view and the place in the buffer must be aligned. A float at offset 4
    // in a view that starts at byte 2 passes the first test but lies at byte 6, so the second
    // refuses it.
    if (offset % componentBytes != 0 || (viewOffset + offset) % componentBytes != 0) {
        *error = name + " starts at a byte that is not a multiple of its component's size";
        return false;
    }
    // The last element needs only its own bytes, not a full stride. With 12-byte elements, a
    // stride of 16 and a 44-byte view read from 0, (44 - 12) / 16 = 2 steps fit, so 3 elements are
    // accepted and the last ends at 2 * 16 + 12 = 44. The tests run in this order so that neither
    // subtraction wraps.
    if (offset > viewLength || viewLength - offset < elementBytes ||
        (count - 1) > (viewLength - offset - elementBytes) / stride) {
        *error = name + " (" + std::to_string(count) + " elements from byte " + std::to_string(offset) +
                 ") reaches past the end of its buffer view of " + std::to_string(viewLength) + " bytes";
        return false;
    }
    return true;
}

// The elements' numbers, each finite.
bool ReadElements(const tinygltf::Accessor& accessor, const Layout& layout, std::string_view data,
                  const std::string& name, std::vector<double>* values, std::string* error) {
    // Relies on CheckLayout having passed, as no address is tested here.
    const uint64_t components = layout.components, count = layout.count, stride = layout.stride;
    const uint64_t componentBytes = layout.componentBytes;
    const unsigned char* first =
        reinterpret_cast<const unsigned char*>(data.data()) + layout.viewOffset + layout.offset;
    // Elements are stored one after another without the stride's gaps: component 1 of element 2 in
    // a VEC3 goes to 2 * 3 + 1 = 7.
    values->resize(static_cast<size_t>(count * components));
    for (uint64_t element = 0; element < count; ++element) {
        for (uint64_t component = 0; component < components; ++component) {
            const double value =
                Component(first + element * stride + component * componentBytes, accessor.componentType);
            // Only floats can fail this, as the integer types always divide to a finite number. A
            // failure leaves values at full size but partly filled, so the caller must not use
            // them.
            if (!std::isfinite(value)) {
                *error =
                    name + " holds a number that is not finite (element " + std::to_string(element) + ")";
                return false;
            }
            (*values)[static_cast<size_t>(element * components + component)] = value;
        }
    }
    return true;
}

}  // namespace

// On success values holds count times components numbers, replacing what it held. Failures before
// the elements are read leave it untouched.
bool ReadAccessor(const Document& document, int index, AccessorUse use, std::vector<double>* values,
                  std::string* error) {
    const tinygltf::Model& model = document.model;
    const std::string name = "accessor " + std::to_string(index);
    if (index < 0 || static_cast<size_t>(index) >= model.accessors.size()) {
        *error = name + " does not exist";
        return false;
    }
    const tinygltf::Accessor& accessor = model.accessors[static_cast<size_t>(index)];
    if (!CheckKind(accessor, use, name, error)) {
        return false;
    }
    // tinygltf marks a missing view with -1, so the sign is tested before the cast to an unsigned
    // index.
    if (accessor.bufferView < 0 || static_cast<size_t>(accessor.bufferView) >= model.bufferViews.size()) {
        *error = name + " has no buffer view";
        return false;
    }
    const tinygltf::BufferView& view = model.bufferViews[static_cast<size_t>(accessor.bufferView)];
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= document.buffers.size()) {
        *error = name + " names a buffer that does not exist";
        return false;
    }
    // The bytes come from the document's own buffer list, the same one whose size bounded the
    // index above, and not from the model's buffers.
    const std::string_view data = document.buffers[static_cast<size_t>(view.buffer)];
    const Layout layout = LayoutOf(accessor, view, data);
    // The stated stride is passed on as a flag because the layout has already replaced 0 with the
    // packed size. The && keeps ReadElements from running on a layout that was refused.
    return CheckLayout(layout, view.byteStride != 0, name, error) &&
           ReadElements(accessor, layout, data, name, values, error);
}

}  // namespace gltf
