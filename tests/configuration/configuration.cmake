# Tests of the C interface's configuration side, one file per suite with a
# shared fixture: records in the real registry, the platform calls of the
# apply through the seam, the apply on a library thread with the waits
# passing at once on the fake clock.
kestrune_test(capi_configuration_tests
              SOURCES configuration/apply_tests.cpp configuration/read_tests.cpp configuration/identity_tests.cpp
                      configuration/async_tests.cpp configuration/trial_tests.cpp
                      configuration/temporary_address_tests.cpp support/fake_configuration.cpp
              LINK kestrune_static ws2_32)
set_tests_properties(capi_configuration_tests PROPERTIES TIMEOUT 120)
# One test loads the DLL itself.
add_dependencies(capi_configuration_tests Kestrune)
