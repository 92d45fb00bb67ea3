# The MinGW runtime DLLs that Kestrune.dll and its clients load: found beside
# the compiler, copied next to every program of the build tree and installed
# beside Kestrune.dll. The libgcc DLL is named after its unwinder: DWARF-2
# on i686, SEH on x86_64.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(KESTRUNE_LIBGCC_DLL libgcc_s_seh-1.dll)
else()
  set(KESTRUNE_LIBGCC_DLL libgcc_s_dw2-1.dll)
endif()
set(KESTRUNE_RUNTIME_DLLS)
foreach(name libstdc++-6.dll ${KESTRUNE_LIBGCC_DLL} libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
                  OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
    message(FATAL_ERROR "MinGW runtime DLL ${name} not found by ${CMAKE_CXX_COMPILER}")
  endif()
  get_filename_component(path "${path}" REALPATH)
  list(APPEND KESTRUNE_RUNTIME_DLLS "${path}")
endforeach()
file(COPY ${KESTRUNE_RUNTIME_DLLS} DESTINATION ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
