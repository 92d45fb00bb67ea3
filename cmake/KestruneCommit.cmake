# Run at every build: writes the commit that the sources are at into
# OUTPUT as KESTRUNE_COMMIT (40 hex digits, "-dirty" after them when tracked
# files hold changes not yet committed; empty outside a git checkout). The
# file is rewritten only when that changes, so an unchanged tree rebuilds
# nothing. Beside it, OUTPUT_TIME gets the commit's date in seconds since
# 1970 (empty outside a git checkout): the time stamp that the linker writes
# into the DLL and the programs, and that the release archive gives its
# files, so that one commit always gives the same bytes.
#   cmake -DSOURCE_DIR=... -DOUTPUT=... -DOUTPUT_TIME=... -P KestruneCommit.cmake
set(commit "")
set(commit_time "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --verify HEAD
                  RESULT_VARIABLE failed OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND head MATCHES "^[0-9a-f]+$")
    set(commit ${head})
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} log -1 --format=%ct HEAD
                    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT changes STREQUAL "")
      string(APPEND commit "-dirty")
    endif()
  endif()
endif()
file(WRITE ${OUTPUT}.new "/* Generated at build time by cmake/KestruneCommit.cmake. */\n#define KESTRUNE_COMMIT \"${commit}\"\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
file(WRITE ${OUTPUT_TIME}.new "${commit_time}\n")
file(COPY_FILE ${OUTPUT_TIME}.new ${OUTPUT_TIME} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT_TIME}.new)
