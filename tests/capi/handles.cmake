# Tests of the C interface: the one table of live handles behind every kind
# of handle, on the seam's adapters and traffic, a real tree, a real link
# and Wine's own hardware; callers' structures before an unreadable page;
# the library out of memory (the program replaces operator new).
kestrune_test(capi_handle_tests SOURCES capi/handle_tests.cpp capi/caller_memory_tests.cpp
              capi/network_fake_platform.cpp LINK kestrune_static ws2_32 ole32 uuid shell32)
