# Delay-loaded imports: a module named here is bound when the DLL first
# calls one of its functions, not when the DLL is loaded. The linker's
# delay-load helper (__delayLoadHelper2 of the MinGW runtime) loads it and
# fills the entry on that first call; a process that never calls into it
# never maps it. The calls in the sources stay as they are.
#
# dlltool makes the delay-import library from a module-definition file that
# lists every function of the toolchain's import library for the module
# (with the stdcall decoration on i686, imported by the plain name).
#   kestrune_delay_load(TARGET MODULES MODULE... [OBJECTS OBJECT_LIBRARY...])
#   e.g. kestrune_delay_load(Kestrune MODULES ole32 shell32 OBJECTS kestrune_objects)
# links TARGET against lib<MODULE>_delay.a in place of lib<MODULE>.a; the
# object libraries named are those whose objects TARGET takes.

if(NOT CMAKE_DLLTOOL)
  message(FATAL_ERROR "no dlltool for the delay-loaded imports")
endif()

function(kestrune_delay_load_library module out_library)
  find_library(KESTRUNE_IMPORT_LIBRARY_${module} NAMES lib${module}.a ${module} REQUIRED)
  set(import_library ${KESTRUNE_IMPORT_LIBRARY_${module}})
  set(dir ${CMAKE_BINARY_DIR}/delay-load)
  set(library ${dir}/lib${module}_delay.a)
  set(${out_library} ${library} PARENT_SCOPE)
  # Made anew when this file changed since (a tree configured before keeps
  # no library made by an older rule).
  if(EXISTS ${library} AND NOT ${CMAKE_CURRENT_FUNCTION_LIST_FILE} IS_NEWER_THAN ${library})
    return()
  endif()

  execute_process(COMMAND ${CMAKE_NM} -g ${import_library} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${CMAKE_NM} ${import_library} failed")
  endif()
  # A function has its thunk (T) and its import entry (I __imp_); data has
  # only the entry and is not delay-loaded.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(underscore "_")
  else()
    set(underscore "")
  endif()
  string(REGEX MATCHALL "[^\n]* T ${underscore}[A-Za-z0-9_@?$]+" thunks "${symbols}")
  set(def "LIBRARY ${module}.dll\nEXPORTS\n")
  set(count 0)
  foreach(thunk IN LISTS thunks)
    string(REGEX REPLACE ".* T ${underscore}" "" name "${thunk}")
    string(FIND "${symbols}" " I __imp_${underscore}${name}\n" entry)
    if(entry GREATER -1)
      string(APPEND def "    ${name}\n")
      math(EXPR count "${count} + 1")
    endif()
  endforeach()
  if(count EQUAL 0)
    message(FATAL_ERROR "no functions found in ${import_library}")
  endif()
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/${module}.def "${def}")
  # dlltool names the library's symbols after the paths it is given
  # (..._libole32_delay_a_iname): they are given relative to the library's
  # folder, so that no build folder's path ends up in the DLL.
  execute_process(COMMAND ${CMAKE_DLLTOOL} --kill-at --input-def ${module}.def --dllname ${module}.dll
                          --output-delaylib lib${module}_delay.a
                  WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE failed ERROR_VARIABLE errors)
  if(failed)
    file(REMOVE ${library})
    message(FATAL_ERROR "dlltool failed for ${module}: ${errors}")
  endif()
endfunction()

function(kestrune_delay_load target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "MODULES;OBJECTS")
  set(defs)
  foreach(module IN LISTS arg_MODULES)
    kestrune_delay_load_library(${module} library)
    # Ahead of the plain import library, so that the linker takes the
    # module's functions from the delay-import library.
    target_link_libraries(${target} PRIVATE ${library})
    list(APPEND defs ${CMAKE_BINARY_DIR}/delay-load/${module}.def)
  endforeach()
  # The i686 linker drops the thunk of an import-library member that is
  # reached only through its __imp_ entry, as every dllimport call is,
  # leaving that entry null; naming each thunk that the objects call keeps
  # it. The names are collected from the objects just before the link.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(options ${CMAKE_BINARY_DIR}/delay-load/${target}-thunks.rsp)
    set(object_dirs ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${target}.dir)
    foreach(objects IN LISTS arg_OBJECTS)
      list(APPEND object_dirs ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/${objects}.dir)
    endforeach()
    string(REPLACE ";" "\\;" defs "${defs}")
    string(REPLACE ";" "\\;" object_dirs "${object_dirs}")
    add_custom_command(TARGET ${target} PRE_LINK
        COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOBJECT_DIRS=${object_dirs}
                -DDEFS=${defs} -DOUTPUT=${options} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KestruneDelayThunks.cmake
        VERBATIM)
    target_link_options(${target} PRIVATE "-Wl,@${options}")
  endif()
endfunction()
