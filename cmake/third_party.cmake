# Header-only libraries from Debian's packages (CLI11, nlohmann/json). Their headers are
# copied into the build tree, so a cross build never sees the build machine's /usr/include.
set(SHOTRIG_THIRD_PARTY_INCLUDE ${CMAKE_BINARY_DIR}/third_party/include)
foreach(header_dir CLI nlohmann)
    find_path(SHOTRIG_${header_dir}_ROOT NAMES ${header_dir} PATHS /usr/include NO_DEFAULT_PATH
              NO_CMAKE_FIND_ROOT_PATH)
    if(NOT SHOTRIG_${header_dir}_ROOT)
        message(FATAL_ERROR "${header_dir} headers not found: install libcli11-dev and nlohmann-json3-dev "
                            "(scripts/bootstrap.sh does)")
    endif()
    if(NOT EXISTS ${SHOTRIG_THIRD_PARTY_INCLUDE}/${header_dir})
        file(COPY ${SHOTRIG_${header_dir}_ROOT}/${header_dir} DESTINATION ${SHOTRIG_THIRD_PARTY_INCLUDE})
    endif()
endforeach()
add_library(third_party_headers INTERFACE)
target_include_directories(third_party_headers SYSTEM INTERFACE ${SHOTRIG_THIRD_PARTY_INCLUDE})
