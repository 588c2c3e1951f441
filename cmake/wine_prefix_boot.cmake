# Boots the wine prefix named by WINEPREFIX and waits until its server has ended, so that the
# prefix is made and up to date before any test runs in it; then starts the prefix's server to
# stay up while the tests run. A server that ends 3 s after its last client (wine's default)
# can end just as a parallel test connects, which then fails with "recvmsg: Connection reset by
# peer".
#   cmake -DWINE=wine -DWINESERVER=wineserver -P wine_prefix_boot.cmake
if(NOT DEFINED ENV{WINEPREFIX})
    message(FATAL_ERROR "WINEPREFIX is not set")
endif()
execute_process(COMMAND ${WINE} wineboot -i RESULT_VARIABLE booted)
if(NOT booted EQUAL 0)
    message(FATAL_ERROR "wineboot -i in $ENV{WINEPREFIX} failed: ${booted}")
endif()
execute_process(COMMAND ${WINESERVER} -w RESULT_VARIABLE waited)
if(NOT waited EQUAL 0)
    message(FATAL_ERROR "wineserver -w in $ENV{WINEPREFIX} failed: ${waited}")
endif()
if(NOT EXISTS "$ENV{WINEPREFIX}/system.reg")
    message(FATAL_ERROR "no prefix in $ENV{WINEPREFIX} after wineboot")
endif()
# The server puts itself in the background; with files for its output, nothing here waits on it.
execute_process(COMMAND ${WINESERVER} -p120 RESULT_VARIABLE started OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
if(NOT started EQUAL 0)
    message(FATAL_ERROR "wineserver -p120 in $ENV{WINEPREFIX} failed: ${started}")
endif()
# The prefix's own processes (services, devices) start with the first program and live as long as
# the server; started here, they hold no test's output open, so no test waits for them to end.
execute_process(COMMAND ${WINE} wineboot RESULT_VARIABLE started OUTPUT_FILE /dev/null ERROR_FILE /dev/null)
if(NOT started EQUAL 0)
    message(FATAL_ERROR "wineboot in $ENV{WINEPREFIX} failed: ${started}")
endif()
message(STATUS "wine prefix ready: $ENV{WINEPREFIX}")
