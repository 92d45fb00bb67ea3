# Checks the tables of Kestrune.dll:
#  - its export table is exactly the list in EXPECTED (decorated names) for
#    the DLL's architecture ARCH (i686 or x86_64): a line "NAME" holds for
#    both, a line "ARCH: NAME" for that one only (for C++ names that decorate
#    differently, e.g. those with a size_t);
#  - it imports only system DLLs and the shared MinGW C++ runtime, and does
#    import that runtime (libstdc++ and libgcc as DLLs, not linked in), and
#    none of the entry points of Windows Vista and later;
#  - it binds ole32, shell32 and ws2_32 only when first called into
#    (delay-loaded): none is in its import table, each is named in its delay-import
#    data, and every delay-loaded function that it calls kept its thunk
#    (DELAY_DIR holds the module-definition files of the delay-loaded modules);
#  - it has no static constructors, so loading it runs no code of its own.
# Usage: cmake -DOBJDUMP=... -DNM=... -DDLL=... -DEXPECTED=... -DARCH=... -DLIBGCC_DLL=...
#              -DDELAY_DIR=... -P check_dll_tables.cmake
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${DLL} failed")
endif()

# Export rows look like "\t[   3] _ZN12CAdapterInfo...".
string(REGEX MATCHALL "\t\\[ *[0-9]+\\] [^+\n][^\n]*" rows "${dump}")
set(exports)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^\t\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)

file(STRINGS ${EXPECTED} lines REGEX "^[^#]")
set(expected)
foreach(line IN LISTS lines)
  if(line MATCHES "^([A-Za-z0-9_]+): *(.+)$")
    if(CMAKE_MATCH_1 STREQUAL ARCH)
      list(APPEND expected "${CMAKE_MATCH_2}")
    endif()
  else()
    list(APPEND expected "${line}")
  endif()
endforeach()
list(SORT expected)
if(NOT exports STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${exports})
  set(extra ${exports})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "export table differs\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
list(LENGTH exports count)
message(STATUS "export table (${ARCH}): ${count} symbols as expected")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
string(REPLACE "DLL Name: " "" imports "${imports}")
string(TOLOWER "${imports}" imports)
set(runtime libstdc++-6.dll ${LIBGCC_DLL})
foreach(dll IN LISTS runtime)
  if(NOT dll IN_LIST imports)
    message(FATAL_ERROR "Kestrune.dll does not import ${dll}: the C++ runtime must be shared")
  endif()
endforeach()
set(delayed ole32.dll shell32.dll ws2_32.dll)
foreach(dll IN LISTS delayed)
  if(dll IN_LIST imports)
    message(FATAL_ERROR "Kestrune.dll imports ${dll} at load time: it is to be delay-loaded")
  endif()
endforeach()
file(STRINGS ${DLL} names REGEX "^(ole32|shell32|ws2_32)\\.dll$")
list(LENGTH names count)
if(count LESS 3)
  message(FATAL_ERROR "Kestrune.dll names no delay import of ole32.dll, shell32.dll and ws2_32.dll: ${names}")
endif()
set(system kernel32.dll advapi32.dll msvcrt.dll iphlpapi.dll ws2_32.dll user32.dll)
foreach(dll IN LISTS imports)
  if(NOT dll IN_LIST runtime AND NOT dll IN_LIST system AND NOT dll MATCHES "^api-ms-win-")
    message(FATAL_ERROR "Kestrune.dll imports ${dll}, which is neither a system DLL nor installed beside it")
  endif()
endforeach()
message(STATUS "imports: ${imports}")
# Entry points of Windows Vista and later are looked up at run time, so that
# the library still loads on older systems: none is in the import table.
set(vista_entries AcquireSRWLockExclusive AcquireSRWLockShared ReleaseSRWLockExclusive ReleaseSRWLockShared
    InitializeSRWLock InitializeConditionVariable SleepConditionVariableCS SleepConditionVariableSRW
    WakeConditionVariable WakeAllConditionVariable InitOnceExecuteOnce InitOnceBeginInitialize GetTickCount64
    GetIfTable2 FreeMibTable NotifyIpInterfaceChange NotifyUnicastIpAddressChange CancelMibChangeNotify2
    SHGetKnownFolderPath)
foreach(name IN LISTS vista_entries)
  if(dump MATCHES "[ \t]${name}\n")
    message(FATAL_ERROR "Kestrune.dll imports ${name} at load time: older systems lack it")
  endif()
endforeach()

execute_process(COMMAND ${NM} ${DLL} OUTPUT_VARIABLE symbols RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "nm ${DLL} failed")
endif()
# A delay-loaded function that is called has its thunk in the DLL, not a
# null stand-in (absolute symbol 0) left where the linker dropped it.
file(GLOB delay_defs ${DELAY_DIR}/*.def)
if(NOT delay_defs)
  message(FATAL_ERROR "no module-definition files of delay-loaded modules in ${DELAY_DIR}")
endif()
foreach(def IN LISTS delay_defs)
  file(STRINGS ${def} delayed_names REGEX "^    ")
  foreach(name IN LISTS delayed_names)
    string(STRIP "${name}" name)
    string(REGEX REPLACE "([@?$])" "\\\\\\1" pattern "${name}")
    if(symbols MATCHES "\n0+ A _?${pattern}\n")
      message(FATAL_ERROR "Kestrune.dll lost the delay-load thunk of ${name}")
    endif()
  endforeach()
endforeach()
if(symbols MATCHES "_GLOBAL__sub_I_")
  message(FATAL_ERROR "Kestrune.dll has static constructors")
endif()
