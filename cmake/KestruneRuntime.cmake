# The MinGW runtime DLLs that Kestrune.dll and its clients load: found beside
# the compiler, stripped, copied next to every program of the build tree and
# installed beside Kestrune.dll. The libgcc DLL is named after its unwinder: DWARF-2
# on i686, SEH on x86_64.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTRUNE_LIBGCC_DLL libgcc_s_seh-1.dll)
else()
  set(KESTRUNE_LIBGCC_DLL libgcc_s_dw2-1.dll)
endif()
set(KESTRUNE_RUNTIME_DLLS)
set(KESTRUNE_RUNTIME_ORIGINS "")
foreach(name libstdc++-6.dll ${KESTRUNE_LIBGCC_DLL} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW runtime DLL ${name} not found by ${CMAKE_CXX_COMPILER}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  # Stripped (libstdc++ shrinks from some 20 MB to 2 MB, and loads in a
  # fraction of the time): the copies that the build's programs load and
  # that are installed.
  set(stripped ${CMAKE_BINARY_DIR}/runtime/${name})
  if(NOT EXISTS ${stripped} OR ${path} IS_NEWER_THAN ${stripped} OR ${CMAKE_CURRENT_LIST_FILE} IS_NEWER_THAN ${stripped})
    file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/runtime)
    # strip writes a new PE time stamp: the date of the toolchain's file, so
    # that every build of one toolchain ships the same bytes.
    file(TIMESTAMP ${path} file_time "%s" UTC)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${file_time}
                            ${CMAKE_STRIP} --strip-unneeded -o ${stripped} ${path} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "${CMAKE_STRIP} could not strip ${path}")
    endif()
  endif()
  list(APPEND KESTRUNE_RUNTIME_DLLS "${stripped}")
  # Where each came from, for the release archive's notices and bill of materials.
  string(APPEND KESTRUNE_RUNTIME_ORIGINS "${name}\t${path}\n")
endforeach()
file(COPY ${KESTRUNE_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/runtime/origins.txt CONTENT "${KESTRUNE_RUNTIME_ORIGINS}")
