# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# AddressSanitizer and UndefinedBehaviorSanitizer for the program and its
# tests, on request (the sanitize preset). Any finding ends the run.
option(ARGV_VETTORE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

add_library(argv_vettore_sanitizers INTERFACE)
if(ARGV_VETTORE_SANITIZE)
    set(sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all)
    target_compile_options(argv_vettore_sanitizers INTERFACE
        ${sanitizer_flags} -fno-omit-frame-pointer)
    target_link_options(argv_vettore_sanitizers INTERFACE ${sanitizer_flags})
    target_compile_definitions(argv_vettore_sanitizers INTERFACE ARGV_VETTORE_SANITIZED)
endif()
