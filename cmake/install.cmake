# `cmake --install` puts the module, the tools and the samples under a prefix; on Windows the
# runtime DLLs go beside them, and CPack packs the lot in a zip.
include(GNUInstallDirs)
if(SHOTRIG_MSVC_ABI)
    # The DLL for a host built with Microsoft's compiler, at the package's root: the package
    # unpacks into the host's folder, with the tracks in the host's file space beside it.
    install(TARGETS shotrig LIBRARY DESTINATION . RUNTIME DESTINATION .)
elseif(WIN32)
    install(TARGETS shotrig LIBRARY DESTINATION ${CMAKE_INSTALL_BINDIR} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${SHOTRIG_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
else()
    install(TARGETS shotrig LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/shotrig)
endif()
if(SHOTRIG_BUILD_TOOLS AND NOT SHOTRIG_MSVC_ABI)
    install(TARGETS shotrig-play camtrack RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
install(DIRECTORY resource/animation DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig/resource)
install(DIRECTORY scenes DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DATADIR}/shotrig)

set(CPACK_PACKAGE_NAME shotrig)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME "shotrig-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
include(CPack)
