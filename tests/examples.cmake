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
