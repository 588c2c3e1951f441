# Boots the wine prefix named by WINEPREFIX and waits until its server has ended, so that the
# prefix is made and up to date before any test runs in it.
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
message(STATUS "wine prefix ready: $ENV{WINEPREFIX}")
