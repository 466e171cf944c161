# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# The .exe's resources, compiled by the MinGW resource compiler (windres,
# CMake's RC language): a version resource from project()'s name and
# version, the package's synopsis in debian/control, and LICENSE's
# copyright line; and the application manifest.
enable_language(RC)

# A pattern, which reuse is not to take for this file's copyright line:
# REUSE-IgnoreStart
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
# REUSE-IgnoreEnd
if(NOT copyright_line)
    message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE: no copyright line")
endif()
set(legal_copyright "${copyright_line}; MIT licence")
set(control ${PROJECT_SOURCE_DIR}/debian/control)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${control})
file(STRINGS ${control} synopsis REGEX "^Description: " LIMIT_COUNT 1)
string(REGEX REPLACE "^Description: " "" synopsis "${synopsis}")
if(NOT synopsis)
    message(FATAL_ERROR "${control}: no Description line")
endif()
# Explorer shows the description as the file's name for people, so it
# starts with a capital letter.
string(SUBSTRING "${synopsis}" 0 1 initial)
string(SUBSTRING "${synopsis}" 1 -1 rest)
string(TOUPPER "${initial}" initial)
set(file_description "${initial}${rest}")

set(manifest_file ${PROJECT_BINARY_DIR}/argv_vettore.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.manifest.in ${manifest_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.rc.in ${PROJECT_BINARY_DIR}/argv_vettore.rc @ONLY)
target_sources(argv_vettore PRIVATE ${PROJECT_BINARY_DIR}/argv_vettore.rc)
# The resource compiler reads the manifest, which CMake does not see.
set_source_files_properties(${PROJECT_BINARY_DIR}/argv_vettore.rc PROPERTIES
    OBJECT_DEPENDS ${manifest_file})
