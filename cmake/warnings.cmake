# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# The project's warning set, carried by an interface target so that only the
# project's own targets get it, never a dependency built beside them.
add_library(argv_vettore_warnings INTERFACE)
if(MSVC)
    target_compile_options(argv_vettore_warnings INTERFACE /W4)
else()
    target_compile_options(argv_vettore_warnings INTERFACE -Wall -Wextra -Wpedantic
        -Wconversion -Wshadow)
endif()
