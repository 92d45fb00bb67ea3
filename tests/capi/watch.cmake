# Tests of the C interface: change watching.
# The comparison and the records on tables; registering, calling back and
# cancelling on a scripted adapter list with the platform's threads.
kestrune_test(watch_tests SOURCES watch/diff_tests.cpp watch/watch_tests.cpp watch/registration_tests.cpp
              watch/fake_platform.cpp watch/process_resources.cpp LINK kestrune_static iphlpapi ws2_32)
# One test loads the DLL itself; a watch that does not end must not hang the run.
add_dependencies(watch_tests Kestrune)
set_tests_properties(watch_tests PROPERTIES TIMEOUT 120)

# Through the real DLL on Wine's own IP Helper, in a private network
# namespace where the test adds and removes addresses and adapters and sets
# the link down and up (needs root; skipped elsewhere).
add_executable(watch_namespace_probe watch/namespace_probe.cpp)
target_compile_options(watch_namespace_probe PRIVATE -Wall -Wextra)
target_link_libraries(watch_namespace_probe PRIVATE Kestrune::Kestrune kestrune_test_support kestrune_test_main)
add_test(NAME watch_namespace_integration
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/watch/namespace_test.sh ${KESTRUNE_WINE_RUN}
                 $<TARGET_FILE:watch_namespace_probe> ${KESTRUNE_WINEPREFIX}
                 ${CMAKE_CURRENT_BINARY_DIR}/watch-netns-wineprefix)
set_tests_properties(watch_namespace_integration PROPERTIES FIXTURES_REQUIRED wine SKIP_RETURN_CODE 77
                     TIMEOUT 120)
