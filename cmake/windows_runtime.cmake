# The MinGW runtime DLLs beside the programs: the module must share the host program's C++
# runtime for _EXS to reach it, so nothing links the runtime statically.
if(WIN32 AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(SHOTRIG_RUNTIME_DLLS "")
    foreach(dll libstdc++-6.dll libgcc_s_dw2-1.dll libwinpthread-1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
            find_file(found_${dll} ${dll} PATHS /usr/i686-w64-mingw32/lib /usr/lib/gcc/i686-w64-mingw32
                      NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
            set(found ${found_${dll}})
        endif()
        if(NOT EXISTS "${found}")
            message(FATAL_ERROR "MinGW runtime ${dll} not found")
        endif()
        file(COPY ${found} DESTINATION ${CMAKE_BINARY_DIR}/bin)
        list(APPEND SHOTRIG_RUNTIME_DLLS ${found})
    endforeach()
endif()
