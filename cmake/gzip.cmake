# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Build step: compresses INPUT into OUTPUT as Debian wants its manual pages,
# gzip -9n: the best compression, and neither the file's name nor its time
# in the header, which would make two builds differ.
#   cmake -DINPUT=file -DOUTPUT=file.gz -P gzip.cmake
find_program(GZIP gzip REQUIRED)

execute_process(COMMAND "${GZIP}" -9n -c "${INPUT}"
    OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    file(REMOVE "${OUTPUT}")
    message(FATAL_ERROR "gzip failed on ${INPUT}: ${status}")
endif()
