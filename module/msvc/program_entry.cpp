// A console program's entry point: the globals, the arguments from msvcrt.dll, then main.
#include "module/msvc/runtime_support.h"

extern "C" {
struct StartupInfo {
    int newMode;
};
int __cdecl __getmainargs(int* argc, char*** argv, char*** environment, int expandWildcards,
                          StartupInfo* info);
__declspec(noreturn) void __cdecl exit(int status);
}

int main(int argc, char** argv);

extern "C" void __cdecl ProgramEntry() {
    RunGlobalInitializers();
    int argc = 0;
    char** argv = nullptr;
    char** environment = nullptr;
    StartupInfo info{0};
    __getmainargs(&argc, &argv, &environment, 0, &info);
    // exit, not a return: msvcrt.dll flushes the program's streams there.
    exit(main(argc, argv));
}
