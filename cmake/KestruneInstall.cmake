include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Kestrune EXPORT KestruneTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib
        INCLUDES DESTINATION include)
install(FILES include/Kestrune.h include/KestruneApi.h DESTINATION include)
install(FILES ${KESTRUNE_RUNTIME_DLLS} DESTINATION bin)
# The COFF import library for MSVC's and LLVM's linkers and the plain
# module-definition file it is made from.
install(FILES ${KESTRUNE_COFF_IMPORT_LIBRARY} ${KESTRUNE_PLAIN_DEF} DESTINATION lib)
# The archive's own README (for its user, its links relative to the
# archive), the changelog, the user's documents (not those about this
# source tree), and the examples, which the user builds from the archive.
install(FILES release/README.md CHANGELOG.md DESTINATION .)
install(FILES docs/ansi-exports.md docs/benchmarks.md docs/c-interface.md docs/configuration.md
              docs/diagnosis.md docs/json.md docs/kestrune-info.schema.json docs/metrics.md docs/platforms.md
              docs/release.md docs/watch.md docs/wine.md
        DESTINATION docs)
install(FILES examples/c/CMakeLists.txt examples/c/adapters.c examples/c/load_at_run_time.c DESTINATION examples/c)
install(FILES examples/node/adapters.js examples/node/line.js examples/node/package.json DESTINATION examples/node)
# pkg-config finds the package wherever it is unpacked: its prefix is the
# .pc file's own folder, two levels up.
configure_file(release/kestrune.pc.in ${CMAKE_BINARY_DIR}/kestrune.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kestrune.pc DESTINATION lib/pkgconfig)
# Kestrune.dll is installed stripped, its debug information apart.
install(CODE "set(KESTRUNE_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(KESTRUNE_STRIP \"${CMAKE_STRIP}\")\nset(KESTRUNE_COMMIT_TIME \"${KESTRUNE_COMMIT_TIME}\")")
install(SCRIPT cmake/KestruneStripInstalled.cmake)

install(EXPORT KestruneTargets NAMESPACE Kestrune:: DESTINATION lib/cmake/Kestrune)
configure_package_config_file(cmake/KestruneConfig.cmake.in
    ${CMAKE_BINARY_DIR}/KestruneConfig.cmake
    INSTALL_DESTINATION lib/cmake/Kestrune)
# The version file states the architecture (pointer size) too. It is only
# consulted for a Windows target: for any other, KestruneConfig.cmake is
# read, and refuses the target with its own message.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KestruneWindowsConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
file(WRITE ${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake
     "if(CMAKE_SYSTEM_NAME STREQUAL \"Windows\")\n"
     "  include(\"\${CMAKE_CURRENT_LIST_DIR}/KestruneWindowsConfigVersion.cmake\")\n"
     "else()\n"
     "  set(PACKAGE_VERSION \"${PROJECT_VERSION}\")\n"
     "  set(PACKAGE_VERSION_COMPATIBLE TRUE)\n"
     "endif()\n")
install(FILES ${CMAKE_BINARY_DIR}/KestruneConfig.cmake ${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake
              ${CMAKE_BINARY_DIR}/KestruneWindowsConfigVersion.cmake
        DESTINATION lib/cmake/Kestrune)

# What release/package.py needs to know of this tree to make its archive
# (scripts/package): the archive's name, the version and the compiler.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/release-info.json
     CONTENT "{\"name\": \"Kestrune-${PROJECT_VERSION}-${KESTRUNE_ARCH}\", \"version\": \"${PROJECT_VERSION}\", \"arch\": \"${KESTRUNE_ARCH}\", \"compiler\": \"${CMAKE_CXX_COMPILER}\"}\n")
