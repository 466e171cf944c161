# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Run by the format and format-check targets: clang-format on the C++
# sources under src/, tests/ and bench/, those that git tracks, or in a tree
# without its git history (an unpacked source archive) those that are there.
#   cmake -DMODE=format|check -DCLANG_FORMAT=clang-format -DGIT=git -DSOURCE_DIR=<dir>
#         -P clang_format.cmake
if(NOT CLANG_FORMAT)
    message(FATAL_ERROR "clang-format not found (Debian: clang-format)")
endif()

set(patterns src/*.cpp src/*.h tests/*.cpp tests/*.h bench/*.c bench/*.cpp)
set(files "")
if(GIT)
    # Only the project's own history: a tree unpacked inside some other
    # repository must not take that one's files.
    execute_process(COMMAND "${GIT}" rev-parse --show-toplevel WORKING_DIRECTORY "${SOURCE_DIR}"
        OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
    if(status EQUAL 0)
        file(REAL_PATH "${top}" top)
        file(REAL_PATH "${SOURCE_DIR}" source)
        if(top STREQUAL source)
            execute_process(COMMAND "${GIT}" ls-files -- ${patterns}
                WORKING_DIRECTORY "${SOURCE_DIR}" OUTPUT_VARIABLE files
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
            string(REPLACE "\n" ";" files "${files}")
        endif()
    endif()
endif()
if(NOT files)
    list(TRANSFORM patterns PREPEND "${SOURCE_DIR}/" OUTPUT_VARIABLE globs)
    file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" ${globs})
    list(SORT files)
endif()
if(NOT files)
    message(FATAL_ERROR "No C++ sources under ${SOURCE_DIR}")
endif()

if(MODE STREQUAL format)
    set(options -i)
else()
    set(options --dry-run --Werror)
endif()
execute_process(COMMAND "${CLANG_FORMAT}" ${options} ${files} WORKING_DIRECTORY "${SOURCE_DIR}"
    RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    if(MODE STREQUAL format)
        message(FATAL_ERROR "clang-format failed: ${status}")
    endif()
    message(FATAL_ERROR "Some C++ sources are not formatted as .clang-format says; "
        "the format target formats them.")
endif()
