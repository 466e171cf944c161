# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 toolchain
# (package g++-mingw-w64-x86-64).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
# Debian has two of each compiler, for Windows' own threads and for POSIX
# threads, and the plain name is whichever the machine's alternatives say.
# The Windows-threads one, the default, builds the same .exe everywhere,
# without winpthreads in it, as its third-party notices say.
set(threads_suffix "")
if(EXISTS /usr/bin/${mingw_triple}-g++-win32)
    set(threads_suffix -win32)
endif()
set(CMAKE_C_COMPILER ${mingw_triple}-gcc${threads_suffix})
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++${threads_suffix})
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
