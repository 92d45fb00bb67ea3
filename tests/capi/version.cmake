# Tests of the version, in dll_tests. (Every PFN_ type is checked against
# its function where the library is built: cmake/KestruneInterface.cmake.)
target_sources(dll_tests PRIVATE version_tests.cpp)
