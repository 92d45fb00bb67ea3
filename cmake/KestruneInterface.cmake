# The C interface's one list of functions: the declarations of
# include/KestruneApi.h (every "KESTRUNE_C_API ... WINAPI Name(...)", the
# deprecated ones of its last block included). From them, at every
# configure (the header is a configure dependency, so an edit re-runs this):
#  - the module-definition file the DLL is linked with, each 32-bit stdcall
#    symbol's @N computed from its parameter list;
#  - KESTRUNE_C_FUNCTIONS, the plain names in header order, for the import
#    library, the export-table test and the C client;
#  - a source compiled into the library that fails unless every PFN_ type
#    of the header is exactly the type of its function.
# The configure fails when a declaration has no PFN_ type, a PFN_ type no
# declaration, or tests/expected_exports.txt lists a name of the C
# interface (those come from here alone).
set(kestrune_api_header ${CMAKE_CURRENT_SOURCE_DIR}/include/KestruneApi.h)
set(kestrune_expected_exports ${CMAKE_CURRENT_SOURCE_DIR}/tests/expected_exports.txt)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${kestrune_api_header} ${kestrune_expected_exports})

file(READ ${kestrune_api_header} kestrune_text)
# Comments out: a comment may mention a function in the declaration form.
set(kestrune_code "")
while(TRUE)
  string(FIND "${kestrune_text}" "/*" comment_start)
  if(comment_start EQUAL -1)
    string(APPEND kestrune_code "${kestrune_text}")
    break()
  endif()
  string(SUBSTRING "${kestrune_text}" 0 ${comment_start} before)
  string(APPEND kestrune_code "${before} ")
  string(SUBSTRING "${kestrune_text}" ${comment_start} -1 kestrune_text)
  string(FIND "${kestrune_text}" "*/" comment_end)
  if(comment_end EQUAL -1)
    message(FATAL_ERROR "KestruneApi.h: a comment is not closed")
  endif()
  math(EXPR comment_end "${comment_end} + 2")
  string(SUBSTRING "${kestrune_text}" ${comment_end} -1 kestrune_text)
endwhile()
string(REGEX REPLACE "[ \t\r\n]+" " " kestrune_code "${kestrune_code}")
string(REPLACE ";" "\n" kestrune_code "${kestrune_code}")

# The stack bytes of one 32-bit stdcall parameter: 8 for a 64-bit integer
# passed by value, else 4 (pointers, handles, DWORD, BOOL, int, WORD).
function(kestrune_parameter_bytes parameter out)
  string(STRIP "${parameter}" parameter)
  if(parameter STREQUAL "void" OR parameter STREQUAL "")
    set(${out} 0 PARENT_SCOPE)
  elseif(NOT parameter MATCHES "\\*" AND parameter MATCHES "^(const )?(ULONG64|ULONGLONG|DWORD64|LONG64|LONGLONG|INT64|UINT64|double) ")
    set(${out} 8 PARENT_SCOPE)
  else()
    set(${out} 4 PARENT_SCOPE)
  endif()
endfunction()

string(REGEX MATCHALL "KESTRUNE_C_API [^\n#]*WINAPI [A-Za-z0-9_]+ ?\\([^)\n]*\\)" kestrune_declarations "${kestrune_code}")
set(KESTRUNE_C_FUNCTIONS "")
set(KESTRUNE_C_SYMBOLS "")
set(kestrune_def "; Generated from include/KestruneApi.h by cmake/KestruneInterface.cmake.\n")
string(APPEND kestrune_def "; The C interface, exported under plain names; on 32-bit each line names\n")
string(APPEND kestrune_def "; the stdcall symbol (name@bytes of arguments) that the plain name exports.\nEXPORTS\n")
foreach(declaration IN LISTS kestrune_declarations)
  string(REGEX MATCH "WINAPI ([A-Za-z0-9_]+) ?\\(([^)]*)\\)" unused "${declaration}")
  set(name ${CMAKE_MATCH_1})
  string(REPLACE "," ";" parameters "${CMAKE_MATCH_2}")
  set(bytes 0)
  foreach(parameter IN LISTS parameters)
    kestrune_parameter_bytes("${parameter}" size)
    math(EXPR bytes "${bytes} + ${size}")
  endforeach()
  if(name IN_LIST KESTRUNE_C_FUNCTIONS)
    message(FATAL_ERROR "KestruneApi.h declares ${name} twice")
  endif()
  list(APPEND KESTRUNE_C_FUNCTIONS ${name})
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    list(APPEND KESTRUNE_C_SYMBOLS ${name})
    string(APPEND kestrune_def "    ${name}\n")
  else()
    list(APPEND KESTRUNE_C_SYMBOLS ${name}@${bytes})
    string(APPEND kestrune_def "    ${name}@${bytes} == ${name}\n")
  endif()
endforeach()
if(NOT KESTRUNE_C_FUNCTIONS)
  message(FATAL_ERROR "KestruneApi.h: no function declaration found")
endif()

# Every declaration has its PFN_ type and every PFN_ type its declaration
# (a PFN_ alias of the deprecated block counts for its old name).
string(REGEX MATCHALL "\\(WINAPI \\*PFN_[A-Za-z0-9_]+\\)|typedef PFN_[A-Za-z0-9_]+ PFN_[A-Za-z0-9_]+" pfn_matches "${kestrune_code}")
set(pfn_names "")
foreach(match IN LISTS pfn_matches)
  string(REGEX MATCH "PFN_([A-Za-z0-9_]+)\\)?$" unused "${match}")
  list(APPEND pfn_names ${CMAKE_MATCH_1})
endforeach()
set(without_pfn ${KESTRUNE_C_FUNCTIONS})
list(REMOVE_ITEM without_pfn ${pfn_names})
set(without_declaration ${pfn_names})
list(REMOVE_ITEM without_declaration ${KESTRUNE_C_FUNCTIONS})
if(without_pfn OR without_declaration)
  message(FATAL_ERROR "KestruneApi.h: the PFN_ block and the declarations differ\n"
                      "  declared without a PFN_ type: ${without_pfn}\n"
                      "  a PFN_ type without a declaration: ${without_declaration}")
endif()

# The export-table test's list names the C++ exports only.
file(STRINGS ${kestrune_expected_exports} listed REGEX "^([A-Za-z0-9_]+: *)?Kestrune[A-Za-z0-9_]*$")
if(listed)
  message(FATAL_ERROR "tests/expected_exports.txt lists ${listed}: the C interface's exports come from "
                      "the declarations of KestruneApi.h alone")
endif()

set(KESTRUNE_GENERATED_DEF ${CMAKE_BINARY_DIR}/generated/kestrune.def)
file(CONFIGURE OUTPUT ${KESTRUNE_GENERATED_DEF} CONTENT "${kestrune_def}")

set(pfn_checks "")
foreach(name IN LISTS KESTRUNE_C_FUNCTIONS)
  string(APPEND pfn_checks "static_assert(std::is_same<PFN_${name}, decltype(&${name})>::value, \"PFN_${name}\");\n")
endforeach()
set(KESTRUNE_PFN_CHECK_SOURCE ${CMAKE_BINARY_DIR}/generated/function_pointer_types.cpp)
file(CONFIGURE OUTPUT ${KESTRUNE_PFN_CHECK_SOURCE}
     CONTENT "// Generated from include/KestruneApi.h: every PFN_ type is its function's type.\n#undef KESTRUNE_NO_DEPRECATED\n#include <type_traits>\n\n#include \"KestruneApi.h\"\n\n${pfn_checks}")
