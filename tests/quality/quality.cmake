# Line quality.

# The figures on tables, the refusals before any thread starts, and TCP
# probes on loopback and echo requests through the seam.
kestrune_test(capi_quality_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../capi/quality_tests.cpp LINK kestrune_static ws2_32)

# Line quality through the real DLL and the demo client on Wine's real
# platform over a shaped link (a VDE hub and a wire filter) in a private
# network and mount namespace with a test host: the table of shapings,
# filtered echoes, a closed port, cancels and deadlines, and 200 runs
# (needs root and the VDE tools; skipped elsewhere).
kestrune_probe(quality_namespace_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/quality_probe.cpp LINK ws2_32)
kestrune_namespace_test(capi_quality_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/namespace_test.sh
                        ARGS ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                             $<TARGET_FILE:quality_namespace_probe>
                        TIMEOUT 300 FIXTURES demo_client)

# Reachability: the digest, the verdict rules and the options refused
# before anything is sent.
kestrune_test(capi_reachability_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../capi/reachability_tests.cpp LINK kestrune_static ws2_32)

# Reachability through the real DLL on Wine's real resolver, sockets and
# WinHTTP in a private network and mount namespace with a test host: the
# answer expected, a portal's redirect, another body, a name server that
# answers with a private address, a resolver that disagrees with it, no
# route, a server that never answers, a cancel, and the demo client's
# documents (needs root; skipped
# elsewhere).
kestrune_probe(reachability_namespace_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/reachability_probe.cpp)
kestrune_namespace_test(capi_reachability_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/reachability_test.sh
                        ARGS ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                             $<TARGET_FILE:reachability_namespace_probe>
                        TIMEOUT 120 FIXTURES demo_client)

# Throughput: the bounds of the options, the rates and the cutting into
# seconds on tables, the options refused before anything is sent, and the
# transfer through the seam (a body that comes slowly, a read that hangs).
kestrune_test(capi_throughput_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/../capi/throughput_tests.cpp LINK kestrune_static)

# Throughput through the real DLL and the demo client on Wine's real WinHTTP
# over a shaped link in a private network and mount namespace with a test
# host: the rates of a table of links against their caps, both ways, the
# bounds of bytes and seconds, a server that stops answering mid-body, and
# 200 runs (needs root and the VDE tools; skipped elsewhere).
kestrune_probe(throughput_namespace_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/throughput_probe.cpp)
kestrune_namespace_test(capi_throughput_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/throughput_test.sh
                        ARGS ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                             $<TARGET_FILE:throughput_namespace_probe>
                        TIMEOUT 400 FIXTURES demo_client)
