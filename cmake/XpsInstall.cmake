# cmake --install and CPack: xpspipeline in bin, the platform library in the
# library folder and the filter modules in its xpspipeline folder, the example
# printers under share, the man page under share/man. Everything is found
# relative to the executable (RPATH $ORIGIN, the module folder computed from
# bin), so a DESTDIR or moved install runs as it lies.
set(XPS_INSTALL_MODULEDIR ${CMAKE_INSTALL_LIBDIR}/xpspipeline)
file(RELATIVE_PATH _xps_lib_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
file(RELATIVE_PATH _xps_lib_from_modules ${CMAKE_INSTALL_FULL_LIBDIR}/xpspipeline ${CMAKE_INSTALL_FULL_LIBDIR})

set_target_properties(xpspipeline PROPERTIES INSTALL_RPATH "$ORIGIN/${_xps_lib_from_bin}")
set_target_properties(tessera scrivener PROPERTIES INSTALL_RPATH "$ORIGIN/${_xps_lib_from_modules}")

install(TARGETS xpspipeline RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS xpsplatform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(TARGETS tessera scrivener LIBRARY DESTINATION ${XPS_INSTALL_MODULEDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/printers ${PROJECT_SOURCE_DIR}/examples/jobs
        DESTINATION ${CMAKE_INSTALL_DATADIR}/xpspipeline)
install(FILES ${PROJECT_SOURCE_DIR}/share/man/man1/xpspipeline.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_PACKAGE_NAME xpspipeline)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "XPS print filter pipeline with an N-up and a job-capture filter")
set(CPACK_PACKAGE_CONTACT "xpsfilters developers <xpsfilters@localhost>")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# The Debian packages of the libraries linked, as dpkg-shlibdeps finds them;
# the platform library is the package's own.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_INSTALL_LIBDIR})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
