# i686 Windows in Microsoft's C++ ABI (thiscall tables, MSVC exceptions): clang-cl 14 and
# lld-link, wine's C headers and import libraries, libc++ 14's headers. The DLL built here is
# the one a host built with Microsoft's compiler loads; programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(CMAKE_CXX_COMPILER clang-cl-14)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER lld-link)
set(CMAKE_AR llvm-lib-14)
set(CMAKE_MT llvm-mt-14)
set(CMAKE_RC_COMPILER llvm-rc-14)
# There is no static runtime to link a test program against; the checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# No runtime-selection flag: the start-up code and the runtime DLL are chosen by the leg.
set(CMAKE_MSVC_RUNTIME_LIBRARY "")
set(CMAKE_CXX_STANDARD_LIBRARIES "" CACHE STRING "" FORCE)
set(SHOTRIG_MSVC_ABI ON CACHE BOOL "Build the module in Microsoft's C++ ABI" FORCE)

find_program(SHOTRIG_WINE NAMES wine)
if(SHOTRIG_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SHOTRIG_WINE})
endif()
