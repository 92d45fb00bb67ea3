include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS Kestrune EXPORT KestruneTargets
        RUNTIME DESTINATION bin
        ARCHIVE DESTINATION lib
        INCLUDES DESTINATION include)
install(FILES include/Kestrune.h include/KestruneApi.h DESTINATION include)
install(FILES ${KESTRUNE_RUNTIME_DLLS} DESTINATION bin)
# Kestrune.dll is installed stripped, its debug information apart.
install(CODE "set(KESTRUNE_OBJCOPY \"${CMAKE_OBJCOPY}\")\nset(KESTRUNE_STRIP \"${CMAKE_STRIP}\")")
install(SCRIPT cmake/KestruneStripInstalled.cmake)

install(EXPORT KestruneTargets NAMESPACE Kestrune:: DESTINATION lib/cmake/Kestrune)
configure_package_config_file(cmake/KestruneConfig.cmake.in
    ${CMAKE_BINARY_DIR}/KestruneConfig.cmake
    INSTALL_DESTINATION lib/cmake/Kestrune)
write_basic_package_version_file(${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_BINARY_DIR}/KestruneConfig.cmake ${CMAKE_BINARY_DIR}/KestruneConfigVersion.cmake
        DESTINATION lib/cmake/Kestrune)
