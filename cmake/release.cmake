# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# The release that the tree is: project()'s version, dated by its heading in
# NEWS.md, "## 1.2.0 (2026-12-20)". Gives ARGV_VETTORE_PACKAGE (the name of
# the source archives, the zip and Debian's package), ARGV_VETTORE_RELEASE_DATE
# (YYYY-MM-DD, the manual pages' date) and ARGV_VETTORE_RELEASE_EPOCH (its
# midnight UTC in seconds since 1970, the zip's time stamps when there is no
# git history to take them from). Where debian/ is there, in the repository
# and in Debian's source package, its changelog's newest entry must be of
# this version, whatever its Debian revision. Configure stops when they
# disagree.
set(ARGV_VETTORE_PACKAGE argv-vettore)
set(ARGV_VETTORE_NEWS ${PROJECT_SOURCE_DIR}/NEWS.md)
set(ARGV_VETTORE_DEBIAN_CHANGELOG ${PROJECT_SOURCE_DIR}/debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV_VETTORE_NEWS})

function(argv_vettore_read_release)
    string(REPLACE "." "\\." version_pattern "${PROJECT_VERSION}")
    file(STRINGS ${ARGV_VETTORE_NEWS} heading REGEX "^## ${version_pattern} " LIMIT_COUNT 1)
    if(NOT heading MATCHES "^## [0-9.]+ \\(([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\\)$")
        message(FATAL_ERROR "${ARGV_VETTORE_NEWS} has no heading \"## ${PROJECT_VERSION} "
            "(YYYY-MM-DD)\" for project()'s version, but \"${heading}\"")
    endif()
    set(year ${CMAKE_MATCH_1})
    set(month ${CMAKE_MATCH_2})
    set(day ${CMAKE_MATCH_3})
    set(date ${year}-${month}-${day})
    string(REGEX REPLACE "^0" "" month ${month})
    string(REGEX REPLACE "^0" "" day ${day})
    if(month LESS 1 OR month GREATER 12 OR day LESS 1 OR day GREATER 31)
        message(FATAL_ERROR "${ARGV_VETTORE_NEWS}: ${date} is not a date")
    endif()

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
    math(EXPR epoch "(${era} * 146097 + ${day_of_era} - 719468) * 86400")

    set(ARGV_VETTORE_RELEASE_DATE ${date} PARENT_SCOPE)
    set(ARGV_VETTORE_RELEASE_EPOCH ${epoch} PARENT_SCOPE)
endfunction()

# Debian's version is [epoch:]upstream[-revision]; the upstream part is
# project()'s version, so that the package says the version of what it
# holds.
function(argv_vettore_check_debian_changelog)
    if(NOT EXISTS ${ARGV_VETTORE_DEBIAN_CHANGELOG})
        return()
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARGV_VETTORE_DEBIAN_CHANGELOG})
    file(STRINGS ${ARGV_VETTORE_DEBIAN_CHANGELOG} entry LIMIT_COUNT 1)
    if(NOT entry MATCHES "^([a-z0-9][a-z0-9.+-]*) \\(([0-9]+:)?([^)]+)\\) ")
        message(FATAL_ERROR "${ARGV_VETTORE_DEBIAN_CHANGELOG}: the first line is not an entry's")
    endif()
    set(package ${CMAKE_MATCH_1})
    set(version ${CMAKE_MATCH_3})
    string(REGEX REPLACE "-[^-]*$" "" upstream "${version}")
    if(NOT package STREQUAL ARGV_VETTORE_PACKAGE OR NOT upstream STREQUAL PROJECT_VERSION)
        message(FATAL_ERROR "${ARGV_VETTORE_DEBIAN_CHANGELOG}: the newest entry is ${package} "
            "${version}, not ${ARGV_VETTORE_PACKAGE} ${PROJECT_VERSION} with a Debian revision "
            "(dch -v ${PROJECT_VERSION}-1 starts one)")
    endif()
endfunction()

argv_vettore_read_release()
argv_vettore_check_debian_changelog()
