# The README's examples are the tested ones: its ```c block is a part of
# examples/c/adapters.c and its ```js block a part of
# examples/node/adapters.js, byte for byte (release_archive builds and runs
# the C example, example_node the JavaScript one).
#   cmake -DSOURCE_DIR=... -P check_readme_examples.cmake
file(READ ${SOURCE_DIR}/README.md readme)
foreach(pair "c;examples/c/adapters.c" "js;examples/node/adapters.js")
  list(GET pair 0 fence)
  list(GET pair 1 example)
  file(READ ${SOURCE_DIR}/${example} script)
  string(FIND "${readme}" "```${fence}\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "README.md holds no ```${fence} block")
  endif()
  string(LENGTH "```${fence}\n" fence_length)
  math(EXPR start "${start} + ${fence_length}")
  string(SUBSTRING "${readme}" ${start} -1 rest)
  string(FIND "${rest}" "```\n" end)
  string(SUBSTRING "${rest}" 0 ${end} shown)
  string(FIND "${script}" "${shown}" at)
  if(shown STREQUAL "" OR at EQUAL -1)
    message(FATAL_ERROR "the README's ```${fence} block is not a part of ${example}")
  endif()
endforeach()
