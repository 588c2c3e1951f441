# i686 Windows in Microsoft's C++ ABI (thiscall tables, MSVC exceptions): clang-cl 14 and
# lld-link, wine's C headers and import libraries, libc++ 14's headers. The DLL built here is
# the one a host built with Microsoft's compiler loads; programs run under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
# LLVM 14's own folder: clang-cl (clang-tools-14), lld-link (lld-14), the rest from llvm-14.
set(SHOTRIG_LLVM_BIN /usr/lib/llvm-14/bin)
set(CMAKE_CXX_COMPILER ${SHOTRIG_LLVM_BIN}/clang-cl)
set(CMAKE_CXX_COMPILER_TARGET i686-pc-windows-msvc)
set(CMAKE_LINKER ${SHOTRIG_LLVM_BIN}/lld-link)
set(CMAKE_AR ${SHOTRIG_LLVM_BIN}/llvm-lib)
set(CMAKE_MT ${SHOTRIG_LLVM_BIN}/llvm-mt)
set(CMAKE_RC_COMPILER ${SHOTRIG_LLVM_BIN}/llvm-rc)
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
