# Tests of the C interface: the one table of live handles behind every kind
# of handle, on the seam's adapters and traffic, a real tree, a real link
# and Wine's own hardware; callers' structures before an unreadable page;
# the library out of memory (the program replaces operator new); an apply
# on a stored configuration of its own, its system calls faked.
kestrune_test(capi_handle_tests SOURCES capi/handle_tests.cpp capi/caller_memory_tests.cpp
              capi/network_fake_platform.cpp support/fake_configuration.cpp
              LINK kestrune_static ws2_32 ole32 uuid shell32)
