# The routing table, neighbour, endpoint and counter snapshots through the
# demo client on Wine's real IP Helper, compared with ip, ss and the
# kernel's counters in a private network namespace with a test host (needs
# root; skipped elsewhere). The seam's cases are capi_table_tests.
kestrune_namespace_test(capi_tables_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_LIST_DIR}/namespace_test.sh
                        ARGS ${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                        TIMEOUT 180 FIXTURES demo_client)
