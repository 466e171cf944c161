# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Read by cpack before it makes the zip. Two zips of the same commit are to
# be the same bytes, so every time stamp in them, which cpack takes from
# SOURCE_DATE_EPOCH, is the last commit's time; in a tree without its git
# history, the release's date in NEWS.md, at midnight UTC. A
# SOURCE_DATE_EPOCH already set, as Debian's tools set it, wins.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    return()
endif()

set(epoch "")
if(CPACK_ARGV_VETTORE_GIT)
    # Only the project's own history: a tree unpacked inside some other
    # repository must not take that one's dates.
    execute_process(COMMAND "${CPACK_ARGV_VETTORE_GIT}" rev-parse --show-toplevel
        WORKING_DIRECTORY "${CPACK_ARGV_VETTORE_SOURCE_DIR}"
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${CPACK_ARGV_VETTORE_SOURCE_DIR}" source)
        if(top STREQUAL source)
            execute_process(COMMAND "${CPACK_ARGV_VETTORE_GIT}" log -1 --format=%ct
                WORKING_DIRECTORY "${source}"
                OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        endif()
    endif()
endif()
if(NOT epoch MATCHES "^[0-9]+$")
    set(epoch "${CPACK_ARGV_VETTORE_RELEASE_EPOCH}")
endif()
set(ENV{SOURCE_DATE_EPOCH} "${epoch}")
