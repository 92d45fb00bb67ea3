# Tests of the C interface: adapters and traffic.

# The C client finds every plain name of the module-definition file: the
# names, read from it here, reach network.c as a list of literals.
set(def_names "")
foreach(name IN LISTS KESTRUNE_DEF_NAMES)
  string(APPEND def_names " \"${name}\",")
endforeach()
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/kestrune_def_names.h.in
     "/* Generated from src/frame/kestrune.def. */\n#define KESTRUNE_DEF_NAMES ${def_names}\n")
configure_file(${CMAKE_CURRENT_BINARY_DIR}/kestrune_def_names.h.in ${CMAKE_CURRENT_BINARY_DIR}/kestrune_def_names.h
               COPYONLY)
set_property(SOURCE c_client/network.c APPEND PROPERTY COMPILE_DEFINITIONS
             "KESTRUNE_DEF_NAMES_HEADER=\"${CMAKE_CURRENT_BINARY_DIR}/kestrune_def_names.h\"")

# The C client imports no C++ runtime DLL: it runs beside the library
# without libstdc++ or libgcc.
add_test(NAME c_client_imports_no_cxx_runtime
         COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DPROGRAM=$<TARGET_FILE:c_client>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/capi/network_client_imports.cmake)

# Adapters and traffic through the real DLL on Wine's own IP Helper, in a
# private network and mount namespace with IPv4 and IPv6 on a veth pair to a
# test host (needs root; skipped elsewhere).
kestrune_probe(capi_network_namespace_probe SOURCES capi/network_namespace_probe.cpp LINK ws2_32)
kestrune_namespace_test(capi_network_namespace_integration
                        SCRIPT ${CMAKE_CURRENT_SOURCE_DIR}/capi/network_namespace_test.sh
                        ARGS $<TARGET_FILE:capi_network_namespace_probe>)

# The snapshots through the seam, and the pure parts on tables.
kestrune_test(capi_network_tests SOURCES capi/network_snapshot_tests.cpp capi/network_text_tests.cpp
              capi/network_fake_platform.cpp LINK kestrune_static ws2_32)
# 10,000 snapshots of each kind on Wine's own tables, beside the rest.
set_tests_properties(capi_network_tests PROPERTIES ENVIRONMENT "GTEST_FILTER=-SnapshotGrowth.*")
add_test(NAME capi_network_snapshot_growth COMMAND capi_network_tests --gtest_filter=SnapshotGrowth.*)
set_tests_properties(capi_network_snapshot_growth PROPERTIES FIXTURES_REQUIRED wine TIMEOUT 600)

# The demo client's --json output (the client is built and installed by
# installed_package_client): one well-formed document each.
set_tests_properties(installed_package_client PROPERTIES FIXTURES_SETUP demo_client)
add_test(NAME capi_network_demo_json
         COMMAND ${CMAKE_COMMAND} -DWINE_RUN=${KESTRUNE_WINE_RUN}
                 -DCLIENT=${CMAKE_BINARY_DIR}/package-test/client/kestrune-info.exe
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/capi/network_demo_json.cmake)
set_tests_properties(capi_network_demo_json PROPERTIES FIXTURES_REQUIRED "wine;demo_client")

# Routes, neighbours, endpoints and counters through the seam.
kestrune_test(capi_table_tests SOURCES capi/table_snapshot_tests.cpp LINK kestrune_static ws2_32)

