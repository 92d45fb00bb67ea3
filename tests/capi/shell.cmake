# Tests of the C interface: desktop, shortcuts and hardware.

# Desktop, shortcuts and hardware on Wine's own shell and disks, the
# connections folder and the drives faked through the seam.
kestrune_test(capi_shell_tests SOURCES capi/shell_tests.cpp capi/hardware_tests.cpp hardware/fake_disks.cpp
              shortcut/fake_shell.cpp shortcut/link_files.cpp LINK kestrune_static ole32 uuid shell32)
# The hardware tests read the processor key, which hardware_tests changes for a moment.
set_tests_properties(capi_shell_tests PROPERTIES RESOURCE_LOCK processor_key)

# The desktop of a user named outside the ANSI code page, through the real
# DLL, in a fresh prefix made for that user.
kestrune_probe(capi_user_profile_probe SOURCES capi/user_profile_probe.cpp)
add_test(NAME capi_user_profile
         COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/capi/user_profile_test.sh ${KESTRUNE_WINE_RUN}
                 $<TARGET_FILE:capi_user_profile_probe> ${CMAKE_CURRENT_BINARY_DIR}/user-profile-wineprefix)
set_tests_properties(capi_user_profile PROPERTIES TIMEOUT 120)
