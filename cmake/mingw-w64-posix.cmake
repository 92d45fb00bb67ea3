# What both toolchain files share: Debian's MinGW-w64 compilers of the posix
# thread model for the target KESTRUNE_TOOLCHAIN_PREFIX names, and a search
# root that keeps the host's libraries and headers out.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KESTRUNE_TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KESTRUNE_TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KESTRUNE_TOOLCHAIN_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTRUNE_TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Clients find an installed Kestrune package wherever its prefix is.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
