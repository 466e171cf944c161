# SPDX-License-Identifier: MIT
# The Debian package's copyright file, in the machine-readable format
# (DEP-5), made from LICENSE at configure time so that the licence is
# written down once.
set(ARGV_VETTORE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV_VETTORE_LICENSE})

function(argv_vettore_write_copyright output contact)
    file(READ ${ARGV_VETTORE_LICENSE} licence)
    if(NOT licence MATCHES "\nCopyright \\(c\\) ([^\n]+)\n\n(.+)$")
        message(FATAL_ERROR "${ARGV_VETTORE_LICENSE}: no copyright line followed by the licence")
    endif()
    set(holders "${CMAKE_MATCH_1}")
    string(STRIP "${CMAKE_MATCH_2}" text)
    # A DEP-5 field's continuation lines start with a space, and an empty
    # line in the text is written as " .".
    string(REPLACE "\n\n" "\n.\n" text "${text}")
    string(REPLACE "\n" "\n " text "${text}")
    file(CONFIGURE OUTPUT ${output} CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${PROJECT_NAME}
Upstream-Contact: ${contact}
Comment: Expat is Debian's name for the licence that SPDX calls MIT.

Files: *
Copyright: ${holders}
License: Expat
 ${text}
" @ONLY)
endfunction()
