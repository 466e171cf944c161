# SPDX-License-Identifier: MIT
# A manual page as man shows it at every width from 40 to 140 columns: the
# prompt's opening quote stays on the line of the text it opens, never
# split from it by a line break or a hyphen, which no linter notices.
#   cmake -DMAN=/usr/bin/man -DPAGE=argv_vettore.1 -P manual_page_test.cmake
if(NOT MAN)
    message("man not found: skipped")
    return()
endif()

set(failures "")
foreach(width RANGE 40 140)
    set(ENV{MANWIDTH} ${width})
    # troff's warnings about lines too narrow for the printf example are
    # not this test's business.
    execute_process(COMMAND "${MAN}" -l "${PAGE}"
        OUTPUT_VARIABLE shown ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "MANWIDTH=${width} man -l ${PAGE}: status ${status}\n${errors}")
    endif()
    if(NOT shown MATCHES "\"Premere[ \n]")
        string(REGEX MATCH "[^\n]*\n[^\n]*Premere[^\n]*" lines "${shown}")
        string(APPEND failures "at ${width} columns:\n${lines}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "${PAGE}: the prompt's opening quote is apart from its text\n${failures}")
endif()
