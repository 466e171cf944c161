# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# The format target formats the C++ sources with the checked-in
# .clang-format, and format-check fails on any change that it would make,
# as CI asks: cmake --build --preset dev --target format-check. Both take
# the files when they run, so that a new file counts without a configure.
find_program(CLANG_FORMAT clang-format)
find_package(Git QUIET)
foreach(mode format check)
    if(mode STREQUAL format)
        set(target format)
        set(comment "Formatting the C++ sources with clang-format")
    else()
        set(target format-check)
        set(comment "Checking the C++ sources' formatting with clang-format")
    endif()
    add_custom_target(${target}
        COMMAND ${CMAKE_COMMAND} -DMODE=${mode} "-DCLANG_FORMAT=${CLANG_FORMAT}"
            "-DGIT=${GIT_EXECUTABLE}" -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
            -P ${PROJECT_SOURCE_DIR}/cmake/clang_format.cmake
        COMMENT "${comment}"
        VERBATIM)
endforeach()
