# Tests of the C interface: the connection diagnosis.

# The pure parts on tables and the refusals before any thread starts.
kestrune_test(capi_diagnosis_tests SOURCES capi/diagnosis_tests.cpp LINK kestrune_static ws2_32)
