# The DLL as a host's loader sees it: i386, the one export DMAInterface by name, imports from
# system DLLs alone, and a SafeSEH table that lists the module's exception handlers.
cmake_minimum_required(VERSION 3.25)
#   -DMODULE=... -DREADOBJ=... "-DSYSTEM_DLLS=msvcrt.dll;kernel32.dll"
execute_process(COMMAND ${READOBJ} --file-headers --coff-exports --coff-imports --coff-load-config ${MODULE}
                OUTPUT_VARIABLE listing RESULT_VARIABLE code)
if(NOT code EQUAL 0)
    message(FATAL_ERROR "${READOBJ} failed on ${MODULE}")
endif()
if(NOT listing MATCHES "Machine: IMAGE_FILE_MACHINE_I386" OR NOT listing MATCHES "IMAGE_FILE_DLL")
    message(FATAL_ERROR "${MODULE} is not an i386 DLL")
endif()

# An export entry whose address is zero is an unused ordinal, not an export.
string(REGEX MATCHALL "Export {[^}]*}" entries "${listing}")
set(exports "")
foreach(entry ${entries})
    string(REGEX MATCH "Name: ([^\n]*)" ignored "${entry}")
    set(name "${CMAKE_MATCH_1}")
    string(REGEX MATCH "RVA: (0x[0-9A-Fa-f]+)" ignored "${entry}")
    if(NOT CMAKE_MATCH_1 STREQUAL "0x0")
        list(APPEND exports "${name}")
    endif()
endforeach()
if(NOT exports STREQUAL "DMAInterface")
    message(FATAL_ERROR "exports of ${MODULE}: '${exports}', expected only DMAInterface")
endif()

string(REGEX MATCHALL "Import {[^}]*}" imports "${listing}")
set(dlls "")
foreach(import ${imports})
    string(REGEX MATCH "Name: ([^\n]*)" ignored "${import}")
    string(TOLOWER "${CMAKE_MATCH_1}" dll)
    list(APPEND dlls "${dll}")
    if(NOT dll IN_LIST SYSTEM_DLLS)
        message(FATAL_ERROR "${MODULE} imports ${dll}, which is no system DLL of the host's Windows")
    endif()
endforeach()
if(dlls STREQUAL "")
    message(FATAL_ERROR "no import table in ${MODULE}")
endif()

# Windows runs an x86 image's handlers only when its load configuration lists them; an image
# marked NO_SEH has none run at all.
if(listing MATCHES "IMAGE_DLL_CHARACTERISTICS_NO_SEH")
    message(FATAL_ERROR "${MODULE} is marked NO_SEH: Windows would run none of its exception handlers")
endif()
if(NOT listing MATCHES "LoadConfig \\[[^]]*SEHandlerCount: ([0-9]+)")
    message(FATAL_ERROR "${MODULE} has no load configuration, so no SafeSEH table")
endif()
set(handlers ${CMAKE_MATCH_1})
string(REGEX MATCH "SEHTable \\[([^]]*)\\]" ignored "${listing}")
string(REGEX MATCHALL "0x[0-9A-Fa-f]+" listed "${CMAKE_MATCH_1}")
list(LENGTH listed listedCount)
if(handlers EQUAL 0 OR NOT listedCount EQUAL handlers)
    message(FATAL_ERROR "${MODULE}: SafeSEH table of ${handlers} handlers, ${listedCount} listed; "
                        "the module's frame handlers belong in it")
endif()
message(STATUS "exports: ${exports}; imports: ${dlls}; SafeSEH handlers: ${handlers}")
