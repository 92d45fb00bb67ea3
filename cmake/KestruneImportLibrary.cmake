# The import library for MSVC's and LLVM's linkers: Kestrune.lib in the COFF
# short-import form, made by llvm-dlltool from a plain module-definition
# file of the C interface (Kestrune.def, shipped beside it). The 32-bit form
# names the stdcall symbols (name@bytes) that a client's calls refer to, and
# the library imports each under its plain name (-k), as the DLL exports it.
# The MinGW import library libKestrune.dll.a comes from the linker as before.
# The symbols are those of cmake/KestruneInterface.cmake.
set(plain_def "LIBRARY \"Kestrune.dll\"\nEXPORTS\n")
foreach(symbol IN LISTS KESTRUNE_C_SYMBOLS)
  string(APPEND plain_def "    ${symbol}\n")
endforeach()
set(KESTRUNE_PLAIN_DEF ${CMAKE_BINARY_DIR}/import/Kestrune.def)
set(KESTRUNE_COFF_IMPORT_LIBRARY ${CMAKE_BINARY_DIR}/import/Kestrune.lib)
file(CONFIGURE OUTPUT ${KESTRUNE_PLAIN_DEF} CONTENT "${plain_def}")

find_program(KESTRUNE_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14 REQUIRED
             DOC "llvm-dlltool, which makes the COFF import library (Debian package llvm; scripts/setup installs it)")
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(dlltool_options -m i386:x86-64)
else()
  set(dlltool_options -m i386 -k)
endif()
add_custom_command(OUTPUT ${KESTRUNE_COFF_IMPORT_LIBRARY}
    COMMAND ${KESTRUNE_LLVM_DLLTOOL} ${dlltool_options} -d ${KESTRUNE_PLAIN_DEF} -l ${KESTRUNE_COFF_IMPORT_LIBRARY}
    DEPENDS ${KESTRUNE_PLAIN_DEF}
    COMMENT "Kestrune.lib: the COFF import library")
add_custom_target(kestrune_coff_import_library ALL DEPENDS ${KESTRUNE_COFF_IMPORT_LIBRARY})
