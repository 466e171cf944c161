# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Builds for 32-bit x86 Linux (Debian's i386) with the machine's own g++ and
# -m32 (package g++-12-multilib: g++-multilib, which would bring it too,
# conflicts with g++-aarch64-linux-gnu), and runs what it builds, the tests
# included, as it is: an x86-64 kernel runs 32-bit programs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CMAKE_C_FLAGS_INIT -m32)
set(CMAKE_CXX_FLAGS_INIT -m32)
foreach(kind EXE SHARED MODULE)
    set(CMAKE_${kind}_LINKER_FLAGS_INIT -m32)
endforeach()
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# The kernel's headers for x86 serve 32-bit programs as well (<asm/...>
# picks by __i386__), but Debian keeps them under the machine's own
# multiarch directory, where -m32 does not look: g++-multilib brings a
# /usr/include/asm link to them, which g++-12-multilib lacks, and a link of
# the build tree's own does the same here, after the system's directories.
set(i386_include ${CMAKE_BINARY_DIR}/i386-include)
if(NOT EXISTS ${i386_include}/asm)
    file(MAKE_DIRECTORY ${i386_include})
    file(CREATE_LINK /usr/include/x86_64-linux-gnu/asm ${i386_include}/asm SYMBOLIC)
endif()
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${i386_include}")
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${i386_include}")

# Debian's libgtest-dev holds 64-bit libraries only, which a 32-bit program
# cannot link: the tests' GoogleTest is built for -m32 from the sources
# that it ships (cmake/testing.cmake).
set(CMAKE_DISABLE_FIND_PACKAGE_GTest ON)
