# SPDX-License-Identifier: MIT
# The .exe's resources, compiled by the MinGW resource compiler (windres,
# CMake's RC language): a version resource from project()'s name, version
# and description and LICENSE's copyright line, and the application
# manifest.
enable_language(RC)

file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE copyright_line REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT copyright_line)
    message(FATAL_ERROR "${PROJECT_SOURCE_DIR}/LICENSE: no copyright line")
endif()
set(legal_copyright "${copyright_line}; MIT licence")
# Explorer shows the description as the file's name for people, so it
# starts with a capital letter.
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 initial)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 rest)
string(TOUPPER "${initial}" initial)
set(file_description "${initial}${rest}")

set(manifest_file ${PROJECT_BINARY_DIR}/argv_vettore.manifest)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.manifest.in ${manifest_file} @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/src/argv_vettore.rc.in ${PROJECT_BINARY_DIR}/argv_vettore.rc @ONLY)
target_sources(argv_vettore PRIVATE ${PROJECT_BINARY_DIR}/argv_vettore.rc)
# The resource compiler reads the manifest, which CMake does not see.
set_source_files_properties(${PROJECT_BINARY_DIR}/argv_vettore.rc PROPERTIES
    OBJECT_DEPENDS ${manifest_file})
