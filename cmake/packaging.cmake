# SPDX-License-Identifier: MIT
# Installation and packages: the program, its manual pages (English and
# Italian) and its changelog on POSIX systems (a Debian package), the .exe
# with a short how-to, the licence and the third-party notices on Windows
# (a zip).
set(CPACK_PACKAGE_NAME argv-vettore)
# Debian wants the documentation under the package's name, not the project's.
set(CMAKE_INSTALL_DOCDIR share/doc/${CPACK_PACKAGE_NAME} CACHE PATH
    "Documentation (share/doc/${CPACK_PACKAGE_NAME})")
include(GNUInstallDirs)
set(CPACK_PACKAGE_CONTACT "argv_vettore maintainers <maintainers@argv-vettore.invalid>")
include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
argv_vettore_read_changelog(${CPACK_PACKAGE_NAME})
include(${CMAKE_CURRENT_LIST_DIR}/copyright.cmake)

# A build step of the default target: OUTPUT made from INPUT by SCRIPT, one
# of the scripts beside this file, given the further -D arguments.
function(argv_vettore_build_step target script input output)
    set(script ${PROJECT_SOURCE_DIR}/cmake/${script}.cmake)
    add_custom_command(OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} ${ARGN} -P ${script}
        DEPENDS ${input} ${script}
        COMMENT "Making ${output}"
        VERBATIM)
    add_custom_target(${target} ALL DEPENDS ${output})
endfunction()

if(WIN32)
    # A zip that unpacks into one folder: the .exe beside its how-to, its
    # licence and the notices of what is linked into it, the texts with the
    # CR LF line endings of Windows' own tools (older Notepad shows a file of
    # bare LFs as one long line).
    install(TARGETS argv_vettore RUNTIME DESTINATION .)
    # The how-to carries project()'s version, and not its template's
    # comment lines, which are for the tree's readers.
    set(readme_template ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${readme_template})
    file(READ ${readme_template} readme)
    string(REGEX REPLACE "^(#[^\n]*\n)+" "" readme "${readme}")
    file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/README.txt CONTENT "${readme}"
        @ONLY NEWLINE_STYLE CRLF)
    configure_file(${ARGV_VETTORE_LICENSE} ${PROJECT_BINARY_DIR}/LICENSE.txt
        @ONLY NEWLINE_STYLE CRLF)
    # The notices, written only once the .exe's symbols show that they
    # cover every component linked into it.
    set(notices_template ${PROJECT_SOURCE_DIR}/docs/windows-notices.txt)
    set(notices_script ${PROJECT_SOURCE_DIR}/cmake/notices.cmake)
    set(notices ${PROJECT_BINARY_DIR}/THIRD-PARTY-NOTICES.txt)
    add_custom_command(OUTPUT ${notices}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${notices_template} -DOUTPUT=${notices}
            -DPROGRAM=$<TARGET_FILE:argv_vettore> "-DOBJECTS=$<TARGET_OBJECTS:argv_vettore>"
            -DNM=${CMAKE_NM} -DLINKER=${CMAKE_LINKER} -P ${notices_script}
        DEPENDS argv_vettore ${notices_template} ${notices_script}
        COMMENT "Checking the notices against what argv_vettore.exe holds"
        VERBATIM)
    add_custom_target(argv_vettore_notices ALL DEPENDS ${notices})
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${notices}
        DESTINATION .)
else()
    install(TARGETS argv_vettore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    # A stripped install also drops the compilers' .comment notes, as
    # Debian's dh_strip does: nothing reads them.
    install(CODE "
        set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/argv_vettore\")
        if(CMAKE_INSTALL_DO_STRIP)
            execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${program}\"
                COMMAND_ERROR_IS_FATAL ANY)
        endif()")

    # The pages carry project()'s version and the release's date. The
    # configured ones form a manual tree in the build directory, to read
    # before installing: MANPATH=$PWD/build/release/man man argv_vettore
    set(man_dir ${PROJECT_BINARY_DIR}/man)
    foreach(language en it)
        if(language STREQUAL en)
            set(template ${PROJECT_SOURCE_DIR}/docs/argv_vettore.1.in)
            set(section_dir man1)
        else()
            set(template ${PROJECT_SOURCE_DIR}/docs/argv_vettore.${language}.1.in)
            set(section_dir ${language}/man1)
        endif()
        configure_file(${template} ${man_dir}/${section_dir}/argv_vettore.1 @ONLY)
        argv_vettore_build_step(argv_vettore_man_${language} gzip
            ${man_dir}/${section_dir}/argv_vettore.1 ${man_dir}/${section_dir}/argv_vettore.1.gz)
        install(FILES ${man_dir}/${section_dir}/argv_vettore.1.gz
            DESTINATION ${CMAKE_INSTALL_MANDIR}/${section_dir})
    endforeach()

    argv_vettore_build_step(argv_vettore_changelog gzip ${ARGV_VETTORE_CHANGELOG}
        ${PROJECT_BINARY_DIR}/changelog.gz -DDROP_COMMENTS=ON)
    install(FILES ${PROJECT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})

    # The licence, under the name and in the form Debian requires.
    argv_vettore_write_copyright(${PROJECT_BINARY_DIR}/copyright "${CPACK_PACKAGE_CONTACT}")
    install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()

set(CPACK_PACKAGE_VENDOR "argv_vettore maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION
    "argv_vettore N colours the console blue on bright white, writes the size of
the vector, an empty line and N pseudo-random numbers from 0 to 99, one per
line, and waits for a key before it ends.")
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${ARGV_VETTORE_LICENSE})
set(CPACK_STRIP_FILES ON)

# What cpack_project.cmake needs, when cpack runs, to set the packages'
# time stamps.
find_package(Git QUIET)
set(CPACK_ARGV_VETTORE_GIT "${GIT_EXECUTABLE}")
set(CPACK_ARGV_VETTORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_ARGV_VETTORE_RELEASE_EPOCH "${ARGV_VETTORE_RELEASE_EPOCH}")
set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
if(CMAKE_CROSSCOMPILING AND NOT WIN32)
    # dpkg names the machine that it runs on; the package is for the one
    # that the program is built for, whose dependency cpack_project.cmake
    # works out.
    if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
        set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
    else()
        message(FATAL_ERROR "No Debian architecture known for ${CMAKE_SYSTEM_PROCESSOR}")
    endif()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
    set(CPACK_ARGV_VETTORE_READELF "${CMAKE_READELF}")
    set(CPACK_ARGV_VETTORE_PROGRAM "${PROJECT_BINARY_DIR}/argv_vettore")
else()
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()

if(WIN32)
    set(CPACK_GENERATOR ZIP)
    # Its one folder has the zip's name: the package, its version and the
    # machine it is for.
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
    set(CPACK_GENERATOR DEB)
endif()
include(CPack)

# The source archives come from git archive, which packs exactly what the
# commit holds, stamped with its time. CPack's source generator packs the
# whole source directory instead, build trees and all, so it is turned away.
file(WRITE ${CPACK_SOURCE_OUTPUT_CONFIG_FILE}
    "message(FATAL_ERROR \"No CPack source package here: \"\n"
    "    \"cmake --build ${PROJECT_BINARY_DIR} --target dist makes the source archives.\")\n")
if(GIT_EXECUTABLE)
    set(dist_name ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION})
    set(dist_command "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" archive
        --prefix=${dist_name}/)
    find_program(XZ xz)
    set(xz_command "")
    if(XZ)
        set(xz_command COMMAND "${GIT_EXECUTABLE}" -c "tar.tar.xz.command=${XZ} -9 -c"
            -C "${PROJECT_SOURCE_DIR}" archive --prefix=${dist_name}/
            -o "${PROJECT_BINARY_DIR}/${dist_name}.tar.xz" HEAD)
    endif()
    add_custom_target(dist
        COMMAND ${dist_command} -o "${PROJECT_BINARY_DIR}/${dist_name}.tar.gz" HEAD
        ${xz_command}
        COMMENT "Packing the last commit into ${dist_name}.tar.gz and .tar.xz"
        VERBATIM)
endif()
