# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# The .exe's resources, compiled by the MinGW resource compiler (windres,
# CMake's RC language): a version resource from project()'s name, version
# and description, and LICENSE's copyright line; and the application
# manifest. Explorer shows the description as the file's name for people.
# debian/control's synopsis is independent of it, and not checked against
# it: it follows Debian's rules (no capital letter to start) and is Debian's
# maintainers' to word.
enable_language(RC)

# A pattern, which reuse is not to take for this file's copyright line:
# REUSE-IgnoreStart
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
# REUSE-IgnoreEnd
if(NOT copyright_line)
    message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE: no copyright line")
endif()
set(legal_copyright "${copyright_line}; MIT licence")

set(manifest_file ${PROJECT_BINARY_DIR}/argv_vettore.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.manifest.in ${manifest_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.rc.in ${PROJECT_BINARY_DIR}/argv_vettore.rc @ONLY)
target_sources(argv_vettore PRIVATE ${PROJECT_BINARY_DIR}/argv_vettore.rc)
# The resource compiler reads the manifest, which CMake does not see.
set_source_files_properties(${PROJECT_BINARY_DIR}/argv_vettore.rc PROPERTIES
    OBJECT_DEPENDS ${manifest_file})
