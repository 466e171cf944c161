# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# A manual page as man shows it at every width from 40 to 140 columns: troff
# has no warning to give, with all its warnings on (-ww, through man-db's
# MANROFFOPT); the prompt's opening quote stays on the line of the text it
# opens, never split from it by a line break or a hyphen; each printf
# command stands whole on one line that fits the width, so that a copied
# line never runs a bare printf, which no linter notices; and the command's
# name and the program's messages are never broken by hyphenation, so that
# what a reader copies or looks for is what the program writes.
#   cmake -DMAN=/usr/bin/man -DPAGE=argv_vettore.1 -P manual_page_test.cmake
if(NOT MAN)
    message("man not found: skipped")
    return()
endif()

set(ENV{MANROFFOPT} -ww)
set(warnings "")
set(quotes "")
set(commands "")
set(hyphenated "")
set(unbroken "argv_vettore" "numero di parametri non corretto" "dimensione del vettore ="
    "dimensione del vettore non valida" "memoria insufficiente per il vettore"
    "errore di scrittura dell'output" "Premere un tasto per continuare . . .")
# Where troff hyphenated a word at the end of a line, the shown text has a
# hyphen there (U+2010 in UTF-8, as the test runs), and its next line goes
# on with the word's rest.
string(ASCII 1 word_break)
foreach(width RANGE 40 140)
    set(ENV{MANWIDTH} ${width})
    execute_process(COMMAND "${MAN}" -l "${PAGE}"
        OUTPUT_VARIABLE shown ERROR_VARIABLE errors RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "MANWIDTH=${width} man -l ${PAGE}: status ${status}\n${errors}")
    endif()
    if(NOT errors STREQUAL "")
        string(APPEND warnings "at ${width} columns:\n${errors}")
    endif()
    if(NOT shown MATCHES "\"Premere[ \n]")
        string(REGEX MATCH "[^\n]*\n[^\n]*Premere[^\n]*" lines "${shown}")
        string(APPEND quotes "at ${width} columns:\n${lines}\n")
    endif()
    # Line by line without a CMake list, which the commands' semicolons and
    # brackets would take apart.
    set(rest "\n${shown}")
    set(found OFF)
    while(rest MATCHES "\n( *printf( [^\n]*)?)(.*)")
        set(line "${CMAKE_MATCH_1}")
        set(rest "${CMAKE_MATCH_3}")
        set(found ON)
        string(LENGTH "${line}" length)
        if(NOT line MATCHES "^ *printf '[^']*'$" OR length GREATER width)
            string(APPEND commands "at ${width} columns:\n${line}\n")
        endif()
    endwhile()
    if(NOT found)
        string(APPEND commands "at ${width} columns: no printf command\n")
    endif()
    # The text as one line, with a mark where a word goes on at the next
    # line, and every other run of spaces and line breaks one space: then a
    # name or message broken by hyphenation has the mark within a word.
    string(REGEX REPLACE "(‐|-)\n *" "${word_break}" joined "${shown}")
    string(REGEX REPLACE "[ \n]+" " " joined "${joined}")
    foreach(text IN LISTS unbroken)
        string(LENGTH "${text}" length)
        math(EXPR last "${length} - 1")
        foreach(at RANGE 1 ${last})
            math(EXPR before "${at} - 1")
            string(SUBSTRING "${text}" ${before} 2 pair)
            if(pair MATCHES " ")
                continue()
            endif()
            string(SUBSTRING "${text}" 0 ${at} head)
            string(SUBSTRING "${text}" ${at} -1 tail)
            string(FIND "${joined}" "${head}${word_break}${tail}" where)
            if(where GREATER -1)
                string(APPEND hyphenated "at ${width} columns: ${head}-|${tail}\n")
            endif()
        endforeach()
    endforeach()
endforeach()
set(failures "")
if(warnings)
    string(APPEND failures "${PAGE}: troff warns\n${warnings}")
endif()
if(quotes)
    string(APPEND failures "${PAGE}: the prompt's opening quote is apart from its text\n${quotes}")
endif()
if(commands)
    string(APPEND failures
        "${PAGE}: a printf command is not whole on one line within the width\n${commands}")
endif()
if(hyphenated)
    string(APPEND failures
        "${PAGE}: the command's name or a message is broken by hyphenation\n${hyphenated}")
endif()
if(failures)
    message(FATAL_ERROR "${failures}")
endif()
