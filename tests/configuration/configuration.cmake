# Tests of the C interface's configuration side, one file per suite with a
# shared fixture: records in the real registry, the platform calls of the
# apply through the seam, the apply on a library thread with the waits
# passing at once on the fake clock.
kestrune_test(capi_configuration_tests
              SOURCES configuration/apply_tests.cpp configuration/read_tests.cpp configuration/identity_tests.cpp
                      configuration/async_tests.cpp configuration/trial_tests.cpp
                      configuration/temporary_address_tests.cpp configuration/journal_tests.cpp configuration/store_marks_tests.cpp
                      support/fake_ip_helper.cpp
                      support/fake_configuration.cpp
              LINK kestrune_static ws2_32)
set_tests_properties(capi_configuration_tests PROPERTIES TIMEOUT 120)
# One test loads the DLL itself.
add_dependencies(capi_configuration_tests Kestrune)

# A store killed at random instants by a real TerminateProcess: the child
# applies two records in turn until it is killed.
add_executable(apply_loop_child configuration/apply_loop_child.cpp)
target_compile_options(apply_loop_child PRIVATE -Wall -Wextra -municode)
target_link_options(apply_loop_child PRIVATE -municode)
target_include_directories(apply_loop_child PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(apply_loop_child PRIVATE kestrune_static ws2_32)
kestrune_test(configuration_crash_tests SOURCES configuration/crash_consistency_tests.cpp support/fake_configuration.cpp
              LINK kestrune_static ws2_32)
add_dependencies(configuration_crash_tests apply_loop_child)
set_tests_properties(configuration_crash_tests PROPERTIES TIMEOUT 120)
