# The examples of examples/, run as a user runs them. examples/c is built
# and run from the release archive by release_archive; examples/node runs
# here on the Windows Node.js of the build's architecture, with the koffi
# that scripts/setup installed into the build tree, against the build's DLL:
# it must end well and show the version and the totals.
add_test(NAME example_node
         COMMAND sh -c "out=$(sh \"$0\" \"$@\") || { echo \"$out\"; exit 1; }; echo \"$out\"
                        echo \"$out\" | grep -q '^Kestrune [0-9.]* (commit [0-9a-f]' &&
                        echo \"$out\" | grep -q '^received [0-9]* bytes, sent [0-9]* bytes'"
                 ${PROJECT_SOURCE_DIR}/tests/node_client/run.sh ${KESTRUNE_WINE_RUN} ${CMAKE_BINARY_DIR}/node-client
                 ${kestrune_node_arch} ${PROJECT_SOURCE_DIR}/examples/node/adapters.js $<TARGET_FILE:Kestrune>)
set_tests_properties(example_node PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)

# The line example against loopback: ten echo requests to 127.0.0.1, all
# answered, and a probe URL on a port nothing listens on (no route: the
# connection cannot be made).
add_test(NAME example_node_line
         COMMAND sh -c "out=$(sh \"$0\" \"$@\") || { echo \"$out\"; exit 1; }; echo \"$out\"
                        echo \"$out\" | grep -q '^127.0.0.1 (127.0.0.1): 10 sent, 10 received, 0.00% lost; round trip' &&
                        echo \"$out\" | grep -q '^http://127.0.0.1:1/probe.txt: no route (error 12029)'"
                 ${PROJECT_SOURCE_DIR}/tests/node_client/run.sh ${KESTRUNE_WINE_RUN} ${CMAKE_BINARY_DIR}/node-client
                 ${kestrune_node_arch} ${PROJECT_SOURCE_DIR}/examples/node/line.js $<TARGET_FILE:Kestrune>
                 127.0.0.1 --url http://127.0.0.1:1/probe.txt)
set_tests_properties(example_node_line PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 120)
