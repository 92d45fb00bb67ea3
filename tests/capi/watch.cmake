# Tests of the C interface: change watching.
# The comparison and the records on tables; registering, calling back and
# cancelling on a scripted adapter list with the platform's threads.
kestrune_test(watch_tests SOURCES watch/diff_tests.cpp watch/watch_tests.cpp watch/fake_platform.cpp
              watch/process_resources.cpp LINK kestrune_static iphlpapi ws2_32)
