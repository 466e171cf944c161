# SPDX-License-Identifier: MIT
# Read by cpack before it makes each package.

# A program built for another machine: dpkg-shlibdeps has none of that
# machine's libraries to ask, so its dependency is worked out from the
# program itself. With libstdc++ and libgcc linked in, it needs only the C
# library, at the newest GLIBC_ symbol version that it refers to.
if(CPACK_ARGV_VETTORE_READELF)
    execute_process(COMMAND "${CPACK_ARGV_VETTORE_READELF}" --version-info --wide
            "${CPACK_ARGV_VETTORE_PROGRAM}"
        OUTPUT_VARIABLE versions COMMAND_ERROR_IS_FATAL ANY)
    string(REGEX MATCHALL "Name: GLIBC_[0-9.]+" needed "${versions}")
    set(newest 0)
    foreach(name IN LISTS needed)
        string(REPLACE "Name: GLIBC_" "" version "${name}")
        if(version VERSION_GREATER newest)
            set(newest "${version}")
        endif()
    endforeach()
    if(newest STREQUAL 0)
        message(FATAL_ERROR "${CPACK_ARGV_VETTORE_PROGRAM} refers to no GLIBC_ version")
    endif()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${newest})")
endif()

# Two packages of the same
# commit are to be the same bytes, so every time stamp in them, which cpack
# takes from SOURCE_DATE_EPOCH, is the last commit's time; in a tree
# without its git history, the newest changelog entry's. A SOURCE_DATE_EPOCH
# already set, as Debian's tools set it, wins.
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
