# Installs the build into a fresh prefix, builds the demo client against the
# installed package with find_package, and runs it under Wine.
# Usage: cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DTOOLCHAIN=... -DWINE_RUN=... -DLIBGCC_DLL=... -DOBJDUMP=...
#              [-DOTHER_TOOLCHAIN=...]
#              -P check_installed_package.cmake
cmake_minimum_required(VERSION 3.20)

set(work ${BUILD_DIR}/package-test)
file(REMOVE_RECURSE ${work}/prefix)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "failed: ${ARGN}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/prefix)
foreach(file include/Kestrune.h include/KestruneApi.h bin/Kestrune.dll bin/libstdc++-6.dll bin/${LIBGCC_DLL}
             bin/libwinpthread-1.dll lib/libKestrune.dll.a lib/cmake/Kestrune/KestruneConfig.cmake
             lib/cmake/Kestrune/KestruneConfigVersion.cmake)
  if(NOT EXISTS ${work}/prefix/${file})
    message(FATAL_ERROR "the installed package lacks ${file}")
  endif()
endforeach()

# The DLLs are installed stripped; the library's debug information lies
# apart, linked from the DLL.
if(NOT EXISTS ${work}/prefix/bin/Kestrune.dll.debug)
  message(FATAL_ERROR "the installed package lacks bin/Kestrune.dll.debug")
endif()
foreach(dll Kestrune.dll libstdc++-6.dll ${LIBGCC_DLL} libwinpthread-1.dll)
  run(${OBJDUMP} -h ${work}/prefix/bin/${dll})
  if(out MATCHES "\\.debug_")
    message(FATAL_ERROR "the installed ${dll} carries debug information")
  endif()
endforeach()
run(${OBJDUMP} -h ${work}/prefix/bin/Kestrune.dll)
if(NOT out MATCHES "\\.gnu_debuglink")
  message(FATAL_ERROR "the installed Kestrune.dll does not link its debug information")
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/tools/kestrune-info -B ${work}/client
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DCMAKE_PREFIX_PATH=${work}/prefix)
run(${CMAKE_COMMAND} --build ${work}/client)

# A client of the other architecture does not take this package (its
# version file states the pointer size), so a client that lists the
# prefixes of both finds its own.
if(OTHER_TOOLCHAIN)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tools/kestrune-info -B ${work}/other-client
                          -DCMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN} -DCMAKE_PREFIX_PATH=${work}/prefix
                  RESULT_VARIABLE other_failed OUTPUT_VARIABLE other_out ERROR_VARIABLE other_out)
  file(REMOVE_RECURSE ${work}/other-client)
  if(NOT other_failed OR NOT other_out MATCHES "bit\\)")
    message(FATAL_ERROR "a client of the other architecture accepted the package:\n${other_out}")
  endif()
endif()

run(${WINE_RUN} ${work}/client/kestrune-info.exe version)
if(NOT out MATCHES "Kestrune [0-9]+\\.[0-9]+\\.[0-9]+")
  message(FATAL_ERROR "the demo client did not show the library's version:\n${out}")
endif()
message(STATUS "${out}")
