# SPDX-License-Identifier: MIT
# Installation and packages: on POSIX systems the program and its manual
# pages, English and Italian, which the Debian package (debian/, built with
# dpkg-buildpackage) takes as they are; on Windows the .exe and a short
# how-to with the licence, in a zip made by CPack.
include(GNUInstallDirs)
include(${CMAKE_CURRENT_LIST_DIR}/copyright.cmake)

# Directories that the install makes get these modes whatever the builder's
# umask, so that what is packaged from them does not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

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
    # A zip to unpack anywhere: the .exe beside its how-to and its licence,
    # no folders, the texts with Windows' line endings.
    install(TARGETS argv_vettore RUNTIME DESTINATION .)
    argv_vettore_build_step(argv_vettore_readme crlf
        ${PROJECT_SOURCE_DIR}/docs/windows-readme.txt ${PROJECT_BINARY_DIR}/README.txt)
    argv_vettore_build_step(argv_vettore_licence crlf
        ${ARGV_VETTORE_LICENSE} ${PROJECT_BINARY_DIR}/LICENSE.txt)
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt DESTINATION .)

    set(CPACK_PACKAGE_NAME ${ARGV_VETTORE_PACKAGE})
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
    set(CPACK_STRIP_FILES ON)
    # What cpack_project.cmake needs, when cpack runs, to set the zip's
    # time stamps.
    find_package(Git QUIET)
    set(CPACK_ARGV_VETTORE_GIT "${GIT_EXECUTABLE}")
    set(CPACK_ARGV_VETTORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
    set(CPACK_ARGV_VETTORE_RELEASE_EPOCH "${ARGV_VETTORE_RELEASE_EPOCH}")
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake")
    include(CPack)
    # CPack's source package would pack the whole source directory, build
    # trees and all; the source archives are the dist target's.
    file(WRITE ${CPACK_SOURCE_OUTPUT_CONFIG_FILE}
        "message(FATAL_ERROR \"No CPack source package here: the dist target of a \"\n"
        "    \"POSIX build makes the source archives.\")\n")
    return()
endif()

install(TARGETS argv_vettore RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install also drops the compilers' .comment notes, as Debian's
# dh_strip does: nothing reads them.
install(CODE "
    set(program \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/argv_vettore\")
    if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment \"\${program}\"
            COMMAND_ERROR_IS_FATAL ANY)
    endif()")

# The pages carry project()'s version and the release's date. The
# configured ones form a manual tree in the build directory, to read before
# installing: MANPATH=$PWD/build/release/man man argv_vettore
set(ARGV_VETTORE_MAN_DIR ${PROJECT_BINARY_DIR}/man)
set(ARGV_VETTORE_MAN_PAGES "")
foreach(language en it)
    if(language STREQUAL en)
        set(template ${PROJECT_SOURCE_DIR}/docs/argv_vettore.1.in)
        set(section_dir man1)
    else()
        set(template ${PROJECT_SOURCE_DIR}/docs/argv_vettore.${language}.1.in)
        set(section_dir ${language}/man1)
    endif()
    set(page ${ARGV_VETTORE_MAN_DIR}/${section_dir}/argv_vettore.1)
    configure_file(${template} ${page} @ONLY)
    list(APPEND ARGV_VETTORE_MAN_PAGES ${page})
    argv_vettore_build_step(argv_vettore_man_${language} gzip ${page} ${page}.gz)
    install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/${section_dir})
endforeach()

# The source archives come from git archive, which packs exactly what the
# commit holds, stamped with its time, and with the modes 0644 and 0755
# whatever git's tar.umask says (its default, 0002, gives 0664 and 0775).
find_package(Git QUIET)
if(GIT_EXECUTABLE)
    set(dist_name ${ARGV_VETTORE_PACKAGE}-${PROJECT_VERSION})
    set(git "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" -c tar.umask=0022)
    set(archive archive --prefix=${dist_name}/ -o "${PROJECT_BINARY_DIR}/${dist_name}")
    find_program(XZ xz)
    set(xz_command "")
    if(XZ)
        set(xz_command COMMAND ${git} -c "tar.tar.xz.command=${XZ} -9 -c" ${archive}.tar.xz HEAD)
    endif()
    add_custom_target(dist
        COMMAND ${git} ${archive}.tar.gz HEAD
        ${xz_command}
        COMMENT "Packing the last commit into ${dist_name}.tar.gz and .tar.xz"
        VERBATIM)
endif()
