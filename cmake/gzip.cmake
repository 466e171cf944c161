# SPDX-License-Identifier: MIT
# Build step: compresses INPUT into OUTPUT as Debian wants its manual pages
# and changelogs, gzip -9n: the best compression, and neither the file's
# name nor its time in the header, which would make two builds differ.
# With DROP_COMMENTS, the '#' lines at the top, written for the tree's
# readers, stay out.
#   cmake -DINPUT=file -DOUTPUT=file.gz [-DDROP_COMMENTS=ON] -P gzip.cmake
find_program(GZIP gzip REQUIRED)

set(source "${INPUT}")
if(DROP_COMMENTS)
    file(READ "${INPUT}" text)
    string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
    set(source "${OUTPUT}.in")
    file(WRITE "${source}" "${text}")
endif()
execute_process(COMMAND "${GZIP}" -9n -c "${source}"
    OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip failed on ${source}: ${status}")
endif()
