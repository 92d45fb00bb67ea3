# Tests of the C interface: adapter identity and configuration.
# Records in the real registry, the platform calls of the apply through the
# seam, the apply on a library thread with the waits passing at once.
kestrune_test(capi_configuration_tests SOURCES capi/configuration_tests.cpp support/fake_configuration.cpp
              LINK kestrune_static ws2_32)
set_tests_properties(capi_configuration_tests PROPERTIES TIMEOUT 120)
# One test loads the DLL itself.
add_dependencies(capi_configuration_tests Kestrune)
