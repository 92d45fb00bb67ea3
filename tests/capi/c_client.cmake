# The C client: C99 compiled as C, linked by the C compiler driver, so
# without the C++ runtime; it calls the DLL through its import library.
add_executable(c_client c_client/main.c c_client/network.c c_client/watch.c c_client/files.c c_client/shell.c)
set_target_properties(c_client PROPERTIES C_STANDARD 99 C_STANDARD_REQUIRED ON C_EXTENSIONS OFF LINKER_LANGUAGE C)
target_compile_options(c_client PRIVATE -Wall -Wextra -pedantic)
target_include_directories(c_client PRIVATE ${PROJECT_SOURCE_DIR}/include)
target_link_libraries(c_client PRIVATE Kestrune)
add_test(NAME c_client COMMAND c_client)
set_tests_properties(c_client PROPERTIES FIXTURES_REQUIRED wine)

# The C client assigns every function the header declares to its PFN_ type,
# old names included: a PFN_ type that differs from its declaration stops
# the compile.
set(pfn_assignments "")
foreach(name IN LISTS KESTRUNE_C_FUNCTIONS)
  string(APPEND pfn_assignments "    PFN_${name} pfn${name} = ${name};\n")
endforeach()
foreach(name IN LISTS KESTRUNE_C_FUNCTIONS)
  string(APPEND pfn_assignments "    (void)pfn${name};\n")
endforeach()
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/function_pointer_types.c
     CONTENT "/* Generated from include/KestruneApi.h. */\n#undef KESTRUNE_NO_DEPRECATED\n#include \"KestruneApi.h\"\n\nvoid CheckFunctionPointerTypes(void);\nvoid CheckFunctionPointerTypes(void) {\n${pfn_assignments}}\n")
target_sources(c_client PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/function_pointer_types.c)
set_property(SOURCE ${CMAKE_CURRENT_BINARY_DIR}/function_pointer_types.c APPEND PROPERTY COMPILE_OPTIONS
             -Werror=incompatible-pointer-types -Wno-deprecated-declarations)
