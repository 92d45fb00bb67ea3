# Tests of the C interface: line quality.

# The figures on tables, the refusals before any thread starts, and TCP
# probes on loopback and echo requests through the seam.
kestrune_test(capi_quality_tests SOURCES capi/quality_tests.cpp LINK kestrune_static ws2_32)

# Line quality through the real DLL and the demo client on Wine's real
# platform over a shaped link (a VDE hub and a wire filter) in a private
# network and mount namespace with a test host: the table of shapings,
# filtered echoes, a closed port, cancels and deadlines, and 200 runs
# (needs root and the VDE tools; skipped elsewhere).
add_executable(quality_namespace_probe quality/quality_probe.cpp watch/process_resources.cpp)
target_compile_options(quality_namespace_probe PRIVATE -Wall -Wextra)
target_link_libraries(quality_namespace_probe PRIVATE Kestrune::Kestrune kestrune_test_support kestrune_test_main ws2_32)
add_test(NAME capi_quality_namespace_integration
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/quality/namespace_test.sh ${KESTRUNE_WINE_RUN}
                 ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe $<TARGET_FILE:quality_namespace_probe>
                 ${KESTRUNE_WINEPREFIX} ${CMAKE_CURRENT_BINARY_DIR}/quality-netns-wineprefix)
set_tests_properties(capi_quality_namespace_integration PROPERTIES FIXTURES_REQUIRED "wine;demo_client"
                     SKIP_RETURN_CODE 77 TIMEOUT 300)
