# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Debian's hardening=+all for the program, on request (the release preset):
# stack protector, fortified libc calls, stack clash probes, control flow
# protection where the CPU has it, a position-independent executable and
# read-only relocations bound at start. An interface target carries the
# flags, so that they reach the project's own targets alone (through
# argv_vettore_settings) and the presets' warnings-as-errors judge them like
# any other flag. Debian's own build (debian/rules) leaves this off and uses
# no preset: there dpkg-buildflags gives the flags.
option(ARGV_VETTORE_HARDEN "Build the program with Debian's hardening flags" OFF)

add_library(argv_vettore_hardening INTERFACE)
if(NOT ARGV_VETTORE_HARDEN)
    return()
endif()
if(WIN32 OR NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    message(STATUS "Hardening: only for GCC and Clang on ELF systems; not applied")
    return()
endif()

include(CheckCXXCompilerFlag)
include(CheckPIESupported)

target_compile_options(argv_vettore_hardening INTERFACE
    -fstack-protector-strong -Wformat -Werror=format-security)

# Fortification works only on optimised code, and glibc warns without it,
# which warnings-as-errors would turn into a failed build. Level 3 (sizes
# known only at run time, too) where the compiler and C library have it,
# else level 2. The -U first: a toolchain may predefine another level.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-O2 -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 -Werror")
check_cxx_source_compiles([[
#include <cstring>
#if !defined __USE_FORTIFY_LEVEL || __USE_FORTIFY_LEVEL < 3
#error no level 3
#endif
int main() {}
]] ARGV_VETTORE_HAVE_FORTIFY_3)
unset(CMAKE_REQUIRED_FLAGS)
if(ARGV_VETTORE_HAVE_FORTIFY_3)
    set(fortify_level 3)
else()
    set(fortify_level 2)
endif()
target_compile_options(argv_vettore_hardening INTERFACE
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=${fortify_level}>")

check_cxx_compiler_flag(-fstack-clash-protection ARGV_VETTORE_HAVE_STACK_CLASH)
if(ARGV_VETTORE_HAVE_STACK_CLASH)
    target_compile_options(argv_vettore_hardening INTERFACE -fstack-clash-protection)
endif()

# Intel CET: only x86 has it, and other targets reject the flag.
if(ARGV_VETTORE_CPU_FAMILY STREQUAL x86_64)
    check_cxx_compiler_flag(-fcf-protection ARGV_VETTORE_HAVE_CF_PROTECTION)
    if(ARGV_VETTORE_HAVE_CF_PROTECTION)
        target_compile_options(argv_vettore_hardening INTERFACE -fcf-protection)
    endif()
endif()

# PIE through CMake's own property, so that compile and link agree (-fPIE
# and -pie) for whichever compiler it is.
check_pie_supported(LANGUAGES CXX)
set_property(TARGET argv_vettore_hardening PROPERTY INTERFACE_POSITION_INDEPENDENT_CODE ON)

target_link_options(argv_vettore_hardening INTERFACE LINKER:-z,relro,-z,now)

message(STATUS "Hardening: on, _FORTIFY_SOURCE=${fortify_level}")
