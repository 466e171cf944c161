# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# SHA256SUMS, in the form that `sha256sum -c SHA256SUMS` reads: for each
# file its SHA-256 in hex, two spaces and its base name, so that the check
# works wherever the files and the list are put side by side. Run by the
# dist target after the source archives,
#   cmake -DFILES=<files> -DOUTPUT=<dir>/SHA256SUMS -P checksums.cmake
# and by cpack after the zip, as a post-build script: the package is then
# still in cpack's own directory, and the list goes where cpack puts it.
if(DEFINED CPACK_PACKAGE_FILES)
    set(FILES "${CPACK_PACKAGE_FILES}")
    set(OUTPUT "${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS")
endif()
if(NOT FILES OR NOT OUTPUT)
    message(FATAL_ERROR "checksums.cmake needs FILES and OUTPUT")
endif()

set(sums "")
foreach(file IN LISTS FILES)
    file(SHA256 "${file}" hash)
    cmake_path(GET file FILENAME name)
    string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${OUTPUT}" "${sums}")
