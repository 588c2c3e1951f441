# Warnings, IEEE arithmetic and sanitizers for every target of the project.

# Keep IEEE semantics: no contraction into fused operations, and SSE arithmetic on i686 so
# that every leg rounds the same way.
add_compile_options(-ffp-contract=off)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "i[3-6]86|x86$")
    add_compile_options(-msse2 -mfpmath=sse)
endif()
# Source sites in trace lines read relative to the project, not to the build machine.
add_compile_options(-fmacro-prefix-map=${CMAKE_SOURCE_DIR}/=)

if(SHOTRIG_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    # Locals never written hold a pattern, not what the stack held before: a text that lost its
    # end runs on into the sanitizer's red zone instead of stopping at a stale zero.
    add_compile_options(-ftrivial-auto-var-init=pattern)
    add_link_options(-fsanitize=address,undefined)
endif()

if(SHOTRIG_BUILD_FUZZ)
    # Coverage for the fuzzers in every library they reach.
    add_compile_options(-fsanitize=fuzzer-no-link)
endif()

function(shotrig_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
        -Wno-sign-conversion -Wold-style-cast)
    if(SHOTRIG_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
