# Tests of the version and of the function-pointer types, in dll_tests.

# Every function of the module-definition file has its PFN_ type in
# KestruneApi.h, and the type is that of the function's declaration:
# checked when this file compiles.
set(pfn_checks "")
foreach(name IN LISTS KESTRUNE_DEF_NAMES)
  string(APPEND pfn_checks "static_assert(std::is_same<PFN_${name}, decltype(&${name})>::value, \"PFN_${name}\");\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/function_pointer_types.cpp
     CONTENT "// Generated from src/frame/kestrune.def, which also exports the old names.\n#undef KESTRUNE_NO_DEPRECATED\n#include <type_traits>\n\n#include \"KestruneApi.h\"\n\n${pfn_checks}")
target_sources(dll_tests PRIVATE version_tests.cpp ${CMAKE_CURRENT_BINARY_DIR}/function_pointer_types.cpp)
