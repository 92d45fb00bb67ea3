# Change watching, through the C interface.
# The comparison and the records on tables; registering, calling back and
# cancelling on a scripted adapter list with the platform's threads.
kestrune_test(watch_tests SOURCES watch/diff_tests.cpp watch/watch_tests.cpp watch/registration_tests.cpp
              watch/fake_platform.cpp LINK kestrune_static iphlpapi ws2_32)
# One test loads the DLL itself; a watch that does not end must not hang the run.
add_dependencies(watch_tests Kestrune)
set_tests_properties(watch_tests PROPERTIES TIMEOUT 120)

# Through the real DLL on Wine's own IP Helper, in a private network
# namespace where the test adds and removes addresses and adapters and sets
# the link down and up (needs root; skipped elsewhere).
kestrune_probe(watch_namespace_probe SOURCES watch/namespace_probe.cpp)
kestrune_namespace_test(watch_namespace_integration SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/watch/namespace_test.sh
                        ARGS $<TARGET_FILE:watch_namespace_probe>)
