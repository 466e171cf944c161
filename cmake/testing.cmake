# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Whether the tests are built, and the GoogleTest that they are built with.
# Asked for, with -DBUILD_TESTING=ON as the developer presets and Debian's
# build ask, they need GoogleTest, and configure stops without it, since a
# missing tool must never pass for a passed test. Asked for neither way, as
# by a plain `cmake -B build`, they are built where GoogleTest is there,
# and where it is not the program is built alone, with a line that says so.
if(NOT DEFINED BUILD_TESTING OR BUILD_TESTING)
    find_package(GTest QUIET)
    set(googletest_sources /usr/src/googletest)
    set(googletest "")
    if(GTest_FOUND)
        set(googletest installed)
    elseif(CMAKE_CROSSCOMPILING AND EXISTS ${googletest_sources}/CMakeLists.txt)
        # No GoogleTest for the target machine (or none that it can link,
        # as for 32-bit x86): it is built for it from the sources that
        # Debian's libgtest-dev ships.
        set(googletest sources)
    endif()

    if(DEFINED BUILD_TESTING)
        if(NOT googletest)
            message(FATAL_ERROR "The tests need GoogleTest (Debian: libgtest-dev); "
                "-DBUILD_TESTING=OFF builds the program alone.")
        endif()
    elseif(googletest)
        # A variable rather than the cache's option, in either case, so that
        # each configure looks again.
        set(BUILD_TESTING ON)
    else()
        message(STATUS "Tests off: GoogleTest not found (Debian: libgtest-dev)")
        set(BUILD_TESTING OFF)
    endif()
endif()
include(CTest)

if(BUILD_TESTING AND googletest STREQUAL sources)
    # Built as its own build would build it: in its own choice of C++, and
    # judged by its own rules rather than the project's warnings.
    block()
        unset(CMAKE_CXX_STANDARD)
        unset(CMAKE_CXX_STANDARD_REQUIRED)
        unset(CMAKE_CXX_EXTENSIONS)
        set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
        set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
        add_subdirectory(${googletest_sources} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
    endblock()
    set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
    if(NOT TARGET GTest::gtest_main)
        add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
endif()
