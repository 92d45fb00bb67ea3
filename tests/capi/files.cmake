# Tests of the C interface: directory trees, paths and search.
# The path rules on tables, and the functions on real trees under Wine, run
# once under code page 1252 and once under the double-byte 932 (which Wine
# takes from the locale): Unicode names must come out the same under both,
# and the tree delete of both faces (directory/tree_delete_tests.cpp) must
# hold under both.
kestrune_test(capi_files_tests SOURCES capi/files/wide_path_text_tests.cpp capi/files/wide_tree_tests.cpp
              capi/files/wide_export_tests.cpp directory/tree_delete_tests.cpp LINK kestrune_static)
set_tests_properties(capi_files_tests PROPERTIES ENVIRONMENT "LANG=C.UTF-8;LC_ALL=C.UTF-8;KESTRUNE_EXPECTED_CODE_PAGE=1252")
add_test(NAME capi_files_tests_double_byte COMMAND capi_files_tests)
set_tests_properties(capi_files_tests_double_byte PROPERTIES FIXTURES_REQUIRED wine
                     ENVIRONMENT "LANG=ja_JP.UTF-8;LC_ALL=ja_JP.UTF-8;KESTRUNE_EXPECTED_CODE_PAGE=932")
# The C client makes files with Unicode names, which Wine can store only
# under a UTF-8 locale; the client's test is declared after this file.
cmake_language(DEFER DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} CALL
               set_property TEST c_client APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
