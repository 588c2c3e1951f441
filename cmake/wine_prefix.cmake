# The wine legs run their programs in a prefix of their own, in the build folder, booted once
# by a setup test before any other starts: on a fresh machine a first run would otherwise make
# or update the shared prefix while parallel tests start in it, and a test then loses its
# wine server ("recvmsg: Connection reset by peer").
#   SHOTRIG_WINE_ENVIRONMENT             the environment of a test that runs wine
#   shotrig_wine_prefix_fixture()        the setup (boot, then wait for the server) and cleanup
#   shotrig_wine_tests(TEST ...)         these tests run in the prefix, after the setup
set(SHOTRIG_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(SHOTRIG_WINE_ENVIRONMENT "WINEPREFIX=${SHOTRIG_WINE_PREFIX}" "WINEDEBUG=-all" "WINEDLLOVERRIDES=mscoree,mshtml=")
set(SHOTRIG_WINE_FIXTURE wine_prefix)

function(shotrig_wine_prefix_fixture)
    find_program(SHOTRIG_WINESERVER NAMES wineserver PATHS /usr/lib/wine /usr/lib/i386-linux-gnu/wine REQUIRED)
    add_test(NAME wine_prefix_boot COMMAND ${CMAKE_COMMAND} -DWINE=${SHOTRIG_WINE} -DWINESERVER=${SHOTRIG_WINESERVER}
             -P ${CMAKE_SOURCE_DIR}/cmake/wine_prefix_boot.cmake)
    set_tests_properties(wine_prefix_boot PROPERTIES FIXTURES_SETUP ${SHOTRIG_WINE_FIXTURE}
                         ENVIRONMENT "${SHOTRIG_WINE_ENVIRONMENT}" TIMEOUT 300)
    # No wine process outlives the tests: the server the setup kept up is ended.
    add_test(NAME wine_prefix_shutdown COMMAND sh -c "'${SHOTRIG_WINESERVER}' -k 2>/dev/null; '${SHOTRIG_WINESERVER}' -w")
    set_tests_properties(wine_prefix_shutdown PROPERTIES FIXTURES_CLEANUP ${SHOTRIG_WINE_FIXTURE}
                         ENVIRONMENT "${SHOTRIG_WINE_ENVIRONMENT}")
endfunction()

function(shotrig_wine_tests)
    foreach(test ${ARGN})
        set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT ${SHOTRIG_WINE_ENVIRONMENT})
        set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED ${SHOTRIG_WINE_FIXTURE})
    endforeach()
endfunction()
