# kestrune-info's machine-readable outputs under Wine. The client is the one
# that installed_package_client builds against the installed package.
set(kestrune_info_client ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe)

# Every --json document against docs/kestrune-info.schema.json, then read
# by the Node.js client (of the build's architecture) against the DLL.
add_test(NAME kestrune_info_json
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/info/json_test.sh ${KESTRUNE_WINE_RUN} ${kestrune_info_client}
                 ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/info-json ${CMAKE_BINARY_DIR}/node-client
                 ${kestrune_node_arch} $<TARGET_FILE:Kestrune>)
# The hardware document reads the processor key, which hardware_tests changes for a moment.
set_tests_properties(kestrune_info_json PROPERTIES FIXTURES_REQUIRED "wine;demo_client" RESOURCE_LOCK processor_key
                     TIMEOUT 120)

# kestrune-info metrics, checked by promtool (Debian's prometheus package).
add_test(NAME kestrune_info_metrics
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/info/metrics_test.sh ${KESTRUNE_WINE_RUN} ${kestrune_info_client}
                 ${CMAKE_CURRENT_BINARY_DIR}/info-metrics)
set_tests_properties(kestrune_info_metrics PROPERTIES FIXTURES_REQUIRED "wine;demo_client" TIMEOUT 120)

# Its JSON and label escaping, on tables.
kestrune_test(kestrune_info_text_tests SOURCES info/text_tests.cpp)
target_include_directories(kestrune_info_text_tests PRIVATE ${PROJECT_SOURCE_DIR}/tools/kestrune-info)

# watch --json in a private network namespace with changes made meanwhile
# (needs root; skipped elsewhere).
kestrune_namespace_test(kestrune_info_watch_json SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/info/watch_json_test.sh
                        ARGS ${kestrune_info_client} ${PROJECT_SOURCE_DIR} FIXTURES demo_client)
