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
install(FILES README.md CHANGELOG.md DESTINATION .)
install(DIRECTORY docs/ DESTINATION docs)
# Kestrune.dll is installed stripped, its debug information apart.
install(CODE "set(KESTRUNE_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(KESTRUNE_STRIP \"${CMAKE_STRIP}\")")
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

# One ZIP archive per architecture (cpack in the build tree, or
# scripts/package for both): Kestrune-VERSION-ARCH.zip, holding what the
# install above lays out under a folder of the same name.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Kestrune)
set(CPACK_PACKAGE_VENDOR Kestrune)
set(CPACK_PACKAGE_FILE_NAME Kestrune-${PROJECT_VERSION}-${KESTRUNE_ARCH})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/package)
set(CPACK_SOURCE_GENERATOR "")
include(CPack)
