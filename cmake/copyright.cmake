# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# LICENSE holds the licence; LICENSES/MIT.txt, where REUSE looks for it,
# must be the same bytes, and debian/copyright, the machine-readable (DEP-5)
# copyright file that the Debian package installs, must carry the same
# copyright line and text, written as DEP-5 writes a field, where debian/ is
# there (not in the source archive, which leaves it out). Configure stops
# when they have drifted apart.
set(ARGV_VETTORE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(ARGV_VETTORE_REUSE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSES/MIT.txt)
set(ARGV_VETTORE_COPYRIGHT ${PROJECT_SOURCE_DIR}/debian/copyright)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    ${ARGV_VETTORE_LICENSE} ${ARGV_VETTORE_REUSE_LICENSE})

function(argv_vettore_check_copyright)
    file(READ ${ARGV_VETTORE_LICENSE} licence)
    file(READ ${ARGV_VETTORE_REUSE_LICENSE} reuse_licence)
    if(NOT reuse_licence STREQUAL licence)
        message(FATAL_ERROR "${ARGV_VETTORE_REUSE_LICENSE} is not ${ARGV_VETTORE_LICENSE}'s text")
    endif()
    # A pattern, which reuse is not to take for this file's copyright line:
    # REUSE-IgnoreStart
    set(copyright_line "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
    # REUSE-IgnoreEnd
    if(NOT licence MATCHES "${copyright_line}")
        message(FATAL_ERROR "${ARGV_VETTORE_LICENSE}: no copyright line followed by the licence")
    endif()
    set(holders "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" text)
    # A DEP-5 field's continuation lines start with a space, and an empty
    # line in the text is written as " .".
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    set(paragraph "\nFiles: *\nCopyright: ${holders}\nLicense: Expat\n ${text}\n")

    if(NOT EXISTS ${ARGV_VETTORE_COPYRIGHT})
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV_VETTORE_COPYRIGHT})
    file(READ ${ARGV_VETTORE_COPYRIGHT} copyright)
    string(FIND "${copyright}" "${paragraph}" at)
    if(at LESS 0)
        message(FATAL_ERROR "${ARGV_VETTORE_COPYRIGHT} has not the copyright line and "
            "licence of ${ARGV_VETTORE_LICENSE}; its paragraph for all files should read:"
            "${paragraph}")
    endif()
endfunction()

argv_vettore_check_copyright()
