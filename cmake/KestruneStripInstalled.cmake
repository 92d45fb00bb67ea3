# Run by `cmake --install`: strips the installed Kestrune.dll and keeps its
# debug information apart in Kestrune.dll.debug beside it, which a debugger
# finds through the link that the stripped DLL carries.
set(bin "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/bin")
# objcopy writes a PE time stamp into the debug file and the DLL it
# rewrites: the commit's date, as the linker's (see kestrune-link-time.sh).
file(READ ${KESTRUNE_COMMIT_TIME} commit_time)
string(STRIP "${commit_time}" commit_time)
if(NOT commit_time STREQUAL "")
  set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
endif()
execute_process(COMMAND ${KESTRUNE_OBJCOPY} --only-keep-debug Kestrune.dll Kestrune.dll.debug
                WORKING_DIRECTORY ${bin} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${KESTRUNE_STRIP} --strip-unneeded Kestrune.dll
                WORKING_DIRECTORY ${bin} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${KESTRUNE_OBJCOPY} --add-gnu-debuglink=Kestrune.dll.debug Kestrune.dll
                WORKING_DIRECTORY ${bin} COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Stripped: ${bin}/Kestrune.dll (debug information in Kestrune.dll.debug)")
# The demo client, where it was built with the library, is installed
# stripped too (its debug information is of no use to a user).
if(EXISTS ${bin}/kestrune-info.exe)
  execute_process(COMMAND ${KESTRUNE_STRIP} --strip-unneeded kestrune-info.exe
                  WORKING_DIRECTORY ${bin} COMMAND_ERROR_IS_FATAL ANY)
endif()
