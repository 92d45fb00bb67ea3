# Tests of the C interface: the connection diagnosis.

# The pure parts on tables and the refusals before any thread starts.
kestrune_test(capi_diagnosis_tests SOURCES capi/diagnosis_tests.cpp LINK kestrune_static ws2_32)

# The stages and the lifetime through the seam: every failure, the choices
# by metric and prefix, deadlines, cancels and a request that never returns.
kestrune_test(diagnosis_stage_tests SOURCES diagnosis/stage_tests.cpp capi/network_fake_platform.cpp
              LINK kestrune_static ws2_32)

# The diagnosis through the real DLL and the demo client on Wine's real
# platform, healthy and broken one stage at a time, and its lifetime, in a
# private network and mount namespace with a test host that is the gateway,
# both name servers and a TCP listener (needs root; skipped elsewhere).
add_executable(diagnosis_namespace_probe diagnosis/diagnosis_probe.cpp watch/process_resources.cpp)
target_compile_options(diagnosis_namespace_probe PRIVATE -Wall -Wextra)
target_link_libraries(diagnosis_namespace_probe PRIVATE Kestrune::Kestrune kestrune_test_support kestrune_test_main)
add_test(NAME capi_diagnosis_namespace_integration
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/diagnosis/namespace_test.sh ${KESTRUNE_WINE_RUN}
                 ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe $<TARGET_FILE:diagnosis_namespace_probe>
                 ${KESTRUNE_WINEPREFIX} ${CMAKE_CURRENT_BINARY_DIR}/diagnosis-netns-wineprefix)
set_tests_properties(capi_diagnosis_namespace_integration PROPERTIES FIXTURES_REQUIRED "wine;demo_client"
                     SKIP_RETURN_CODE 77 TIMEOUT 300)
