# SPDX-License-Identifier: MIT
# Installation and packages: the program and its manual page on POSIX
# systems (a Debian package), the .exe and a short how-to on Windows (a zip).
include(GNUInstallDirs)

if(WIN32)
    # A zip to unpack anywhere: the .exe beside its how-to, no folders.
    install(TARGETS argv_vettore RUNTIME DESTINATION .)
    install(FILES ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt
        DESTINATION . RENAME README.txt)
else()
    install(TARGETS argv_vettore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${PROJECT_SOURCE_DIR}/docs/argv_vettore.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

set(CPACK_PACKAGE_NAME argv-vettore)
set(CPACK_PACKAGE_VENDOR "argv_vettore maintainers")
set(CPACK_PACKAGE_CONTACT "argv_vettore maintainers <maintainers@argv-vettore.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "argv_vettore N colours the console blue on bright white, writes the size of
the vector, an empty line and N pseudo-random numbers from 0 to 99, one per
line, and waits for a key before it ends.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)
