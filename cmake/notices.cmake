# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
# Build step: writes the zip's THIRD-PARTY-NOTICES.txt (OUTPUT) from its
# template (INPUT), with CR LF line endings and without the template's
# comment lines, once the symbols that the static .exe (PROGRAM) holds show
# that the template has a section for each component linked into it, and
# none for a component that is not: a new library, or a part of one under
# another licence, stops the build until its notice is written.
#   cmake -DINPUT=notices.txt -DOUTPUT=THIRD-PARTY-NOTICES.txt -DPROGRAM=argv_vettore.exe
#         -DOBJECTS=<the program's own object files> -DNM=nm -DLINKER=ld -P notices.cmake

# Each section of the notices, by its title, and patterns of the symbols
# that show that the .exe holds what it covers (a title takes several, as
# CMake's patterns have at most nine groups). A symbol may call for several
# sections; one that calls for none is from a component that this table
# does not know.
set(runtime "mingw-w64 runtime")
set(gcc "GCC runtime libraries")
set(sections
    ${runtime} "^(Win)?[mM]ainCRTStartup$|^_CRT_MT$|^_MINGW_INSTALL_DEBUG_MATHERR$"
    ${runtime} "^_(FindPESection(ByName|Exec)?|GetPEImageBase|IsNonwritableInCurrentImage)$"
    ${runtime} "^_ValidateImageBase$|^_*(w64_)?mingwthr_|^__dyn_tls_|^__native_|^__p__"
    ${runtime} "^__mingw_(GetSection|TLScallback|app_type|enum_import|initlts|module_is_dll)"
    ${runtime} "^__mingw_(invalidParameter|oldexcpt|pc(pp)?init|raise_matherr|setusermatherr)"
    ${runtime} "^__mingw_winmain_|^__(acrt_iob_func|do_global_[cd]tors|main|tlregdtor)$"
    ${runtime} "^__x[cdilpt]_[a-z]$|^_tls_(end|index|start|used)$"
    ${runtime} "^_(dowildcard|fpreset|newmode|matherr|setargv|pei386_runtime_relocator)$"
    ${runtime} "^_(gnu_exception_handler|[gs]et_invalid_parameter_handler|lock_file|unlock_file)$"
    ${runtime} "^(atexit|fpreset|mbrlen|mbrtowc|mbsrtowcs|strnlen|strtoimax|strtoll)$"
    ${runtime} "^(wcrtomb|wcsnlen|wcsrtombs)$"
    # mingw-w64's import libraries of Windows' own DLLs
    ${runtime} "^_head_lib64_lib[a-z0-9_]+_a$|^__lib64_lib[a-z0-9_]+_a_iname$"
    "gdtoa" "_D2A$|^__(g?dtoa|freedtoa|strto(d|dg|f|px))$|^__mingw_(pformat|strto[a-z]*)$"
    "mingw-w64 formatted output" "^__mingw_(pformat|[a-z]*printf)$"
    "winpthreads" "^_*pthread|^WinPthread|^_?sched_|^sem_"
    ${gcc} "^_Z(GTt)?(N|NK|T[ISV]N?)?(St|S[abdios]|10__cxxabiv1|9__gnu_cxx)|^_Z(nw|na|dl|da)"
    ${gcc} "^__(cxa|gxx|gcclibcxx)_|^_Unwind_|^_GCC_specific_handler$|^__gcc_(de)?register_frame$"
    ${gcc} "^__emutls_|^__gthr_win32_|^___chkstk_ms$"
    # libgcc's CPU model, behind __builtin_cpu_supports
    ${gcc} "^__cpu_(indicator_init|model|features2?)$")

# The names that a list of nm lines defines.
function(defined_names nm_output result)
    string(REGEX MATCHALL "[^\n]+" lines "${nm_output}")
    set(names "")
    foreach(line IN LISTS lines)
        if(line MATCHES "^[0-9a-f]* *[A-Za-z] (.+)$")
            list(APPEND names "${CMAKE_MATCH_1}")
        endif()
    endforeach()
    set(${result} "${names}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${NM}" --extern-only --defined-only "${PROGRAM}"
    OUTPUT_VARIABLE program_symbols COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${NM}" --extern-only --defined-only ${OBJECTS}
    OUTPUT_VARIABLE own_symbols COMMAND_ERROR_IS_FATAL ANY)
defined_names("${own_symbols}" own)
# What the linker itself defines: the symbols of its script, and the
# absolute ones that it writes into the PE header.
execute_process(COMMAND "${LINKER}" --verbose OUTPUT_VARIABLE script COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]* = " assignments "${script}")
list(TRANSFORM assignments REPLACE " = $" "")
string(REGEX MATCHALL "[0-9a-f]+ A [^\n]+" absolute "${program_symbols}")
list(TRANSFORM absolute REPLACE "^[0-9a-f]+ A " "")
defined_names("${program_symbols}" names)
# A DLL's function has a pointer __imp_NAME and, for a direct call, a stub
# NAME: code of the DLL's, not linked in.
set(imported "")
foreach(name IN LISTS names)
    if(name MATCHES "^__imp_(.+)$")
        list(APPEND imported "${name}" "${CMAKE_MATCH_1}")
    endif()
endforeach()
list(REMOVE_ITEM names ${own} ${assignments} ${absolute} ${imported})
# The compiler's own labels for a reference to a symbol.
list(FILTER names EXCLUDE REGEX "^\\.(refptr|weak)\\.")

set(needed "")
set(unknown "")
foreach(name IN LISTS names)
    set(known FALSE)
    set(pairs ${sections})
    while(pairs)
        list(POP_FRONT pairs title pattern)
        if(name MATCHES "${pattern}")
            list(APPEND needed "${title}")
            set(known TRUE)
        endif()
    endwhile()
    if(NOT known)
        list(APPEND unknown "${name}")
    endif()
endforeach()
list(REMOVE_DUPLICATES needed)
if(unknown)
    list(JOIN unknown "\n  " unknown)
    message(FATAL_ERROR "${PROGRAM} holds symbols of a component that ${CMAKE_CURRENT_LIST_FILE} "
        "does not know:\n  ${unknown}\nFind where they come from (the linker's -Wl,--trace), read "
        "that component's licence and give it a section in ${INPUT} and in the table here.")
endif()

file(READ "${INPUT}" text)
string(REGEX REPLACE "^(#[^\n]*\n)+" "" text "${text}")
string(REGEX MATCHALL "[^\n]+\n-+\n" headings "${text}")
set(titles "")
foreach(heading IN LISTS headings)
    string(REGEX REPLACE "\n.*" "" title "${heading}")
    list(APPEND titles "${title}")
endforeach()
set(missing ${needed})
set(needless ${titles})
list(REMOVE_ITEM missing ${titles} "")
list(REMOVE_ITEM needless ${needed} "")
if(missing OR needless)
    message(FATAL_ERROR "${INPUT} does not match ${PROGRAM}: "
        "sections missing: '${missing}'; sections for what it does not hold: '${needless}'")
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT "${text}" @ONLY NEWLINE_STYLE CRLF)
