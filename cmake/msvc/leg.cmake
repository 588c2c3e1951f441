# The leg in Microsoft's C++ ABI: the module's own sources, built as they are, into the DLL a
# host built with Microsoft's compiler loads, and a small host of this ABI that drives it under
# wine. Included by the top-level CMakeLists.txt in place of the other legs' targets.

# wine's C headers and import libraries for i386 PE, and libc++ 14's headers.
find_path(SHOTRIG_WINE_CRT_INCLUDE NAMES corecrt.h PATHS /usr/include/wine/wine/msvcrt /usr/include/wine/msvcrt
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(SHOTRIG_WINE_IMPORT_LIBS NAMES libmsvcrt.a PATHS /usr/lib/i386-linux-gnu/wine/i386-windows
          /usr/lib/wine/i386-windows NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
find_path(SHOTRIG_LIBCXX_INCLUDE NAMES __config PATHS /usr/lib/llvm-14/include/c++/v1 NO_DEFAULT_PATH
          NO_CMAKE_FIND_ROOT_PATH)
foreach(found SHOTRIG_WINE_CRT_INCLUDE SHOTRIG_WINE_IMPORT_LIBS SHOTRIG_LIBCXX_INCLUDE)
    if(NOT ${found})
        message(FATAL_ERROR "${found} not found: install libwine-dev:i386 and libc++-14-dev "
                            "(scripts/bootstrap.sh all does)")
    endif()
endforeach()
get_filename_component(SHOTRIG_WINE_WINDOWS_INCLUDE ${SHOTRIG_WINE_CRT_INCLUDE}/../windows ABSOLUTE)

include(cmake/layers.cmake)
include(cmake/module_sources.cmake)
# The start-up code, the raise of _EXS and the headers of this ABI, in the module's own folder.
set(SHOTRIG_MSVC_DIR ${CMAKE_SOURCE_DIR}/module/msvc)
# The module's runtime: msvcrt.dll is part of every Windows the host runs on.
set(SHOTRIG_MSVC_RUNTIME_LIBS ${SHOTRIG_WINE_IMPORT_LIBS}/libmsvcrt.a)

# Flags of every target of the leg. libc++'s headers come first, as they wrap the C headers.
add_compile_options(
    /EHsc /GS- /Zc:threadSafeInit- /arch:SSE2 -fms-compatibility-version=19.29
    /clang:-nostdinc++ /X
    "SHELL:-imsvc ${SHOTRIG_LIBCXX_INCLUDE}" "SHELL:-imsvc ${SHOTRIG_MSVC_DIR}/include"
    "SHELL:-imsvc ${SHOTRIG_WINE_CRT_INCLUDE}" "SHELL:-imsvc ${SHOTRIG_WINE_WINDOWS_INCLUDE}"
    # msvcrt.dll's declarations, not the universal runtime's.
    -D_MSVCR_VER=0 -D_LIBCPP_NO_VCRUNTIME -D_LIBCPP_HAS_NO_THREADS
    # The same IEEE arithmetic as the other legs: no fused operations.
    /clang:-ffp-contract=off
    # Source sites in trace lines read relative to the project, as on the other legs.
    "/clang:-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=")
add_link_options(/machine:x86 /nodefaultlib /manifest:no /incremental:no)

# Microsoft's /W4, warnings as errors.
function(shotrig_msvc_warnings target)
    # clang-cl adds to /W4 a diagnostic of its own that MSVC lacks: an explicit destructor call on
    # a class with virtual operations and no virtual destructor, which is how every host table
    # is destroyed here by design.
    target_compile_options(${target} PRIVATE /W4 /WX -Wno-delete-non-abstract-non-virtual-dtor)
endfunction()

# The start-up code, and the raise of _EXS under both of its class-keys.
add_library(shotrig_msvc_start OBJECT ${SHOTRIG_MSVC_DIR}/runtime_support.cpp ${SHOTRIG_MSVC_DIR}/module_entry.cpp
            ${SHOTRIG_MSVC_DIR}/exs_throw.cpp ${SHOTRIG_MSVC_DIR}/load_config.cpp)
shotrig_include_root(shotrig_msvc_start PRIVATE ${SHOTRIG_MODULE_FOLDERS})
# No type records of its own: the placeholder table must not describe itself.
target_compile_options(shotrig_msvc_start PRIVATE /GR-)
shotrig_msvc_warnings(shotrig_msvc_start)

# The module: the sources of the other legs' module, unchanged, in one DLL.
add_library(shotrig MODULE ${SHOTRIG_MODULE_RULES_SOURCES} ${SHOTRIG_ENGINE_COMMON_SOURCES} ${SHOTRIG_MODULE_OBJECT_SOURCES}
            $<TARGET_OBJECTS:shotrig_msvc_start>)
shotrig_include_root(shotrig PRIVATE ${SHOTRIG_MODULE_FOLDERS})
set_target_properties(shotrig PROPERTIES PREFIX "" SUFFIX ".dll")
# The DLL lists its exception handlers for SafeSEH, as Microsoft's linker does by default:
# lld-link builds the table only when every input is marked safe, which wine's import libraries
# are not, so the module's import library is made here from the functions it calls.
set(SHOTRIG_MODULE_IMPORTS ${CMAKE_BINARY_DIR}/module-msvcrt.lib)
add_custom_command(OUTPUT ${SHOTRIG_MODULE_IMPORTS}
                   COMMAND ${SHOTRIG_LLVM_BIN}/llvm-dlltool -m i386 -k -d ${SHOTRIG_MSVC_DIR}/msvcrt.def
                           -l ${SHOTRIG_MODULE_IMPORTS}
                   DEPENDS ${SHOTRIG_MSVC_DIR}/msvcrt.def VERBATIM)
add_custom_target(shotrig_module_imports DEPENDS ${SHOTRIG_MODULE_IMPORTS})
add_dependencies(shotrig shotrig_module_imports)
target_link_options(shotrig PRIVATE /entry:ModuleEntry /safeseh)
target_link_libraries(shotrig PRIVATE ${SHOTRIG_MODULE_IMPORTS})
shotrig_msvc_warnings(shotrig)

if(SHOTRIG_BUILD_TESTS)
    enable_testing()
    add_subdirectory(tests/msvc_host)
endif()

include(cmake/install.cmake)
