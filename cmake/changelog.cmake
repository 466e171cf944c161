# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# debian/changelog is the one place a release is written down, read before
# project() so that the version comes from it. Its newest entry gives
# ARGV_VETTORE_PACKAGE (the package's name), ARGV_VETTORE_VERSION (for
# project()), ARGV_VETTORE_RELEASE_DATE (YYYY-MM-DD, the manual pages'
# date) and ARGV_VETTORE_RELEASE_EPOCH (seconds since 1970, the zip's time
# stamps when there is no git history to take them from).
set(ARGV_VETTORE_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
cmake_path(NORMAL_PATH ARGV_VETTORE_CHANGELOG)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV_VETTORE_CHANGELOG})

function(argv_vettore_read_changelog file)
    file(READ ${file} changelog)
    if(NOT changelog MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([^)]+)\\) ")
        message(FATAL_ERROR "${file}: the first line is not an entry's")
    endif()
    set(package ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_2})
    # project() takes numbers only: a Debian revision, epoch or tilde has no
    # place in this native package's version.
    if(NOT version MATCHES "^[0-9]+(\\.[0-9]+)*$")
        message(FATAL_ERROR "${file}: the newest version, ${version}, is not numbers and dots")
    endif()

    if(NOT changelog MATCHES "\n -- [^\n]+>  [A-Z][a-z][a-z], ([0-9]?[0-9]) ([A-Z][a-z][a-z]) \
([0-9][0-9][0-9][0-9]) ([0-9][0-9]):([0-9][0-9]):([0-9][0-9]) ([+-])([0-9][0-9])([0-9][0-9])\n")
        message(FATAL_ERROR "${file}: the newest entry has no dated sign-off line")
    endif()
    set(day ${CMAKE_MATCH_1})
    set(month_name ${CMAKE_MATCH_2})
    set(year ${CMAKE_MATCH_3})
    set(clock ${CMAKE_MATCH_4} ${CMAKE_MATCH_5} ${CMAKE_MATCH_6})
    set(offset "${CMAKE_MATCH_7}(${CMAKE_MATCH_8} * 3600 + ${CMAKE_MATCH_9} * 60)")
    set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
    list(FIND months ${month_name} month)
    if(month LESS 0)
        message(FATAL_ERROR "${file}: unknown month ${month_name}")
    endif()
    math(EXPR month "${month} + 1")
    string(REGEX REPLACE "^0" "" day ${day})
    list(GET clock 0 hours)
    list(GET clock 1 minutes)
    list(GET clock 2 seconds)

    # Days since 1970-01-01 of a date in the proleptic Gregorian calendar,
    # counted from 1 March so that the leap day ends the year.
    set(y ${year})
    set(m ${month})
    if(m LESS_EQUAL 2)
        math(EXPR y "${y} - 1")
        math(EXPR m "${m} + 9")
    else()
        math(EXPR m "${m} - 3")
    endif()
    math(EXPR era "${y} / 400")
    math(EXPR year_of_era "${y} - ${era} * 400")
    math(EXPR day_of_year "(153 * ${m} + 2) / 5 + ${day} - 1")
    math(EXPR day_of_era
        "${year_of_era} * 365 + ${year_of_era} / 4 - ${year_of_era} / 100 + ${day_of_year}")
    math(EXPR days "${era} * 146097 + ${day_of_era} - 719468")
    math(EXPR epoch
        "${days} * 86400 + ${hours} * 3600 + ${minutes} * 60 + ${seconds} - ${offset}")

    foreach(part day month)
        if(${part} LESS 10)
            set(${part} 0${${part}})
        endif()
    endforeach()
    set(ARGV_VETTORE_PACKAGE ${package} PARENT_SCOPE)
    set(ARGV_VETTORE_VERSION ${version} PARENT_SCOPE)
    set(ARGV_VETTORE_RELEASE_DATE ${year}-${month}-${day} PARENT_SCOPE)
    set(ARGV_VETTORE_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

argv_vettore_read_changelog(${ARGV_VETTORE_CHANGELOG})
