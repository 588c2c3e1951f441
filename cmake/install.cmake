# Where `cmake --install` puts the module and the tools, and the Windows zip.
include(GNUInstallDirs)
install(TARGETS shotrig LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/shotrig RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
