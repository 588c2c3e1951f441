// What the static part of Microsoft's runtime would give a module or a program: the
// constructors of globals, the symbols the compiler refers to, and terminate.
#include "module/msvc/runtime_support.h"

using InitFunction = void(__cdecl*)();

// The compiler puts each global's initializer in .CRT$XCU; the linker orders the pieces by
// name, so these two bracket them.
#pragma section(".CRT$XCA", long, read)
#pragma section(".CRT$XCZ", long, read)
__declspec(allocate(".CRT$XCA")) const InitFunction firstInitializer = nullptr;
__declspec(allocate(".CRT$XCZ")) const InitFunction lastInitializer = nullptr;

extern "C" {
// Referenced by any object that uses floating point.
int _fltused = 0;
}

void RunGlobalInitializers() {
    for (const InitFunction* entry = &firstInitializer + 1; entry < &lastInitializer; ++entry) {
        if (*entry != nullptr) {
            (*entry)();
        }
    }
}

// The table of type_info, referenced by every throw's type records. Matching compares the
// decorated names the records hold, so no operation of it is ever called; the one object of
// the class makes the compiler emit the table.
class type_info {
public:
    constexpr type_info() = default;
    virtual void Unused() const;
};
void type_info::Unused() const {}
extern const type_info typeInfoTableHolder;
const type_info typeInfoTableHolder;

extern "C" __declspec(noreturn) void __cdecl abort();

// What Microsoft's default terminate does; the module installs no handler of its own.
extern "C" void __cdecl __std_terminate() { abort(); }
