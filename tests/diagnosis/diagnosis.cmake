# The diagnosis through the real DLL and the demo client on Wine's real
# platform, healthy and broken one stage at a time, and its lifetime, in a
# private network and mount namespace with a test host that is the gateway,
# both name servers, a TCP listener and a web server (needs root; skipped
# elsewhere).
kestrune_probe(diagnosis_namespace_probe SOURCES ${CMAKE_CURRENT_LIST_DIR}/diagnosis_probe.cpp)
kestrune_namespace_test(capi_diagnosis_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/namespace_test.sh
                        ARGS ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                             $<TARGET_FILE:diagnosis_namespace_probe>
                        TIMEOUT 300 FIXTURES demo_client)

# The stages and the lifetime through the seam: every failure, the choices
# by metric and prefix, deadlines, cancels and a request that never returns;
# the bounded call's workers on real threads.
kestrune_test(diagnosis_stage_tests SOURCES diagnosis/stage_tests.cpp diagnosis/bounded_call_tests.cpp
              capi/network_fake_platform.cpp
              LINK kestrune_static ws2_32)
