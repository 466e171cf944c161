# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Installation and packages: on POSIX systems the program and its manual
# pages, English and Italian, which the Debian package (debian/, built with
# dpkg-buildpackage) takes as they are; on Windows the .exe with a short
# how-to, the licence and the third-party notices, in a zip made by CPack.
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
            -DPROGRAM=$<TARGET_FILE:argv_vettore> "-DOBJECTS=$<TARGET_OBJECTS:argv_vettore>;$<TARGET_OBJECTS:argv_vettore_core>"
            -DNM=${CMAKE_NM} -DLINKER=${CMAKE_LINKER} -P ${notices_script}
        DEPENDS argv_vettore ${notices_template} ${notices_script}
        COMMENT "Checking the notices against what argv_vettore.exe holds"
        VERBATIM)
    add_custom_target(argv_vettore_notices ALL DEPENDS ${notices})
    install(FILES ${PROJECT_BINARY_DIR}/README.txt ${PROJECT_BINARY_DIR}/LICENSE.txt ${notices}
        DESTINATION .)
    set(CPACK_PACKAGE_NAME ${ARGV_VETTORE_PACKAGE})
    set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-windows-x86_64)
    set(CPACK_GENERATOR ZIP)
    # Its one folder has the zip's name: the package, its version and the
    # machine it is for.
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
    set(CPACK_STRIP_FILES ON)
    # What cpack_project.cmake needs, when cpack runs, to set the zip's
    # time stamps.
    find_package(Git QUIET)
    set(CPACK_ARGV_VETTORE_GIT "${GIT_EXECUTABLE}")
    set(CPACK_ARGV_VETTORE_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
    set(CPACK_ARGV_VETTORE_RELEASE_EPOCH "${ARGV_VETTORE_RELEASE_EPOCH}")
    set(CPACK_PROJECT_CONFIG_FILE "${PROJECT_SOURCE_DIR}/cmake/cpack_project.cmake")
    # SHA256SUMS beside the zip, as beside the source archives: what
    # CPACK_PACKAGE_CHECKSUM writes instead is a .sha256 file per package,
    # which sha256sum -c reads too but under another name than the
    # archives' list.
    set(CPACK_POST_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/checksums.cmake")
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

# The source archives are the release: what the last commit holds, less
# what .gitattributes marks export-ignore (debian/, which Debian adds beside
# the archive, and what only the repository uses), so that they build and
# pass the tests on their own. They come from git archive, which packs
# exactly that, stamped with the commit's time, and with the modes 0644 and
# 0755 whatever git's tar.umask says (its default, 0002, gives 0664 and
# 0775). Only a git checkout has the target: a tree unpacked from an archive
# has no history of its own to pack, and one inside another repository must
# not pack that one's.
find_package(Git QUIET)
if(GIT_EXECUTABLE AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
    set(dist_name ${ARGV_VETTORE_PACKAGE}-${PROJECT_VERSION})
    set(git "${GIT_EXECUTABLE}" -C "${PROJECT_SOURCE_DIR}" -c tar.umask=0022)
    set(archive archive --prefix=${dist_name}/ -o "${PROJECT_BINARY_DIR}/${dist_name}")
    find_program(XZ xz)
    set(xz_command "")
    set(archives "${PROJECT_BINARY_DIR}/${dist_name}.tar.gz")
    if(XZ)
        set(xz_command COMMAND ${git} -c "tar.tar.xz.command=${XZ} -9 -c" ${archive}.tar.xz HEAD)
        list(APPEND archives "${PROJECT_BINARY_DIR}/${dist_name}.tar.xz")
    endif()
    # The list of archives as one argument of the command.
    string(REPLACE ";" "$<SEMICOLON>" archives "${archives}")
    add_custom_target(dist
        COMMAND ${git} ${archive}.tar.gz HEAD
        ${xz_command}
        COMMAND ${CMAKE_COMMAND} "-DFILES=${archives}" -DOUTPUT=${PROJECT_BINARY_DIR}/SHA256SUMS
            -P ${PROJECT_SOURCE_DIR}/cmake/checksums.cmake
        COMMENT "Packing the last commit into ${dist_name}.tar.gz and .tar.xz, with SHA256SUMS"
        VERBATIM)
endif()
