// The module's raise in Microsoft's ABI. A host's catch finds the thrown type by its decorated
// name, and the name carries the class-key the host's header declares _EXS with: ".?AU_EXS@@"
// for struct, ".?AV_EXS@@" for class. The record is the same 296 bytes under either, so this
// throw lists both; the compiler's own throw would list only the module's spelling.
#include <cstdint>

#include "common_h/exs.h"

namespace {

// The runtime's records, as it reads them on x86: plain pointers, not image-relative ones.
struct TypeDescriptor {
    const void* typeInfoTable;
    // The runtime's cache of the readable name; written by it, never by the module.
    void* spare;
    char decoratedName[11];
};

struct CatchableType {
    uint32_t properties;
    TypeDescriptor* type;
    // Where the object lies in what is thrown: at its start, with no virtual base.
    int32_t memberDisplacement;
    int32_t virtualBaseTableOffset;
    int32_t virtualBaseDisplacement;
    uint32_t size;
    // Null: the runtime copies the bytes.
    const void* copyFunction;
};

struct CatchableTypeArray {
    int32_t count;
    const CatchableType* types[2];
};

struct ThrowInfo {
    uint32_t attributes;
    // Null: destroying an _EXS releases nothing.
    const void* unwind;
    const void* forwardCompatibility;
    const CatchableTypeArray* catchableTypes;
};

constexpr uint32_t kPlainData = 0;
constexpr int32_t kNoVirtualBase = -1;

}  // namespace

// type_info's table, from the leg's start-up code; matching compares names, never calls it.
extern "C" const void* const typeInfoTable __asm__("??_7type_info@@6B@");

extern "C" __declspec(noreturn) void __stdcall _CxxThrowException(void* object, const ThrowInfo* info);

namespace {

TypeDescriptor exsAsStruct = {&typeInfoTable, nullptr, ".?AU_EXS@@"};
TypeDescriptor exsAsClass = {&typeInfoTable, nullptr, ".?AV_EXS@@"};

// Plain data: at the start of what is thrown, 296 bytes, copied by bytes.
constexpr CatchableType CatchableAs(TypeDescriptor* type) {
    return {kPlainData, type, 0, kNoVirtualBase, 0, sizeof(_EXS), nullptr};
}

const CatchableType kCatchableAsStruct = CatchableAs(&exsAsStruct);
const CatchableType kCatchableAsClass = CatchableAs(&exsAsClass);
const CatchableTypeArray kCatchableTypes = {2, {&kCatchableAsStruct, &kCatchableAsClass}};
const ThrowInfo kExsThrowInfo = {0, nullptr, nullptr, &kCatchableTypes};

}  // namespace

[[noreturn]] void ThrowToHost(const _EXS& raised) {
    // Lives in this frame until the host's handler is done with it, as a thrown object does.
    _EXS thrown = raised;
    _CxxThrowException(&thrown, &kExsThrowInfo);
}
