# `cmake --install` puts the module, the tools and the samples under a prefix. The leg in
# Microsoft's ABI installs the game's layout: shotrig.dll at the root, the tracks in the host's
# file space. The MinGW leg serves GNU-built hosts only, with its runtime DLLs beside it;
# scripts/windows-package.sh packs both in the Windows zip, the MinGW tools and their build in tools/.
include(GNUInstallDirs)
if(SHOTRIG_MSVC_ABI)
    # The DLL for a host built with Microsoft's compiler, at the package's root: the package
    # unpacks into the host's folder, with the tracks in the host's file space beside it.
    install(TARGETS shotrig LIBRARY DESTINATION . RUNTIME DESTINATION .)
    install(DIRECTORY resource/animation DESTINATION resource)
    install(FILES README.md DESTINATION .)
    return()
elseif(WIN32)
    install(TARGETS shotrig LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${SHOTRIG_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
    install(TARGETS shotrig LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/shotrig)
endif()
if(SHOTRIG_BUILD_TOOLS)
    install(TARGETS shotrig-play camtrack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY resource/animation DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig/resource)
install(DIRECTORY scenes DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig)

set(CPACK_PACKAGE_NAME shotrig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
if(WIN32)
    # Never the game's DLL: named so that nobody copies it into a host built with Microsoft's compiler.
    set(CPACK_PACKAGE_FILE_NAME "shotrig-${PROJECT_VERSION}-gnu-host-only-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
else()
    set(CPACK_PACKAGE_FILE_NAME "shotrig-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
endif()
include(CPack)
