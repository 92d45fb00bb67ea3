# What every script of scripts/ shares; sourced (bash) as
#   . "$(dirname "$0")/lib.sh"
# It sets
#   root      the source tree
#   build32   the 32-bit build tree: build/ or $KESTRUNE_BUILD_DIR
#   build64   the 64-bit build tree: build-x64/ or $KESTRUNE_BUILD_DIR_X64
#             (by default the 32-bit tree's path with -x64 added)
# and offers the one architecture switch and the one way to the installer.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build32="${KESTRUNE_BUILD_DIR:-$root/build}"
build64="${KESTRUNE_BUILD_DIR_X64:-$build32-x64}"
# The parallel jobs of a build or a test run: $KESTRUNE_JOBS, else every core.
jobs="${KESTRUNE_JOBS:-$(nproc)}"

# take_switches DEFAULT ARGS...: reads the leading switches of a script's
# arguments, in any order:
#   --32        the 32-bit tree alone
#   --64        the 64-bit tree alone
#   --both      both trees (--32 --64 says the same)
#   --no-setup  no installer run (as KESTRUNE_SKIP_SETUP=1 does)
# DEFAULT (32, 64 or both) holds where no architecture is named. Sets
# $architectures (the names 32 and 64, in that order) and $args (what is
# left, from the first argument that is none of these on).
take_switches() {
    local default=$1 want32=0 want64=0
    shift
    while [ $# -gt 0 ]; do
        case $1 in
        --32) want32=1 ;;
        --64) want64=1 ;;
        --both) want32=1 want64=1 ;;
        --no-setup) KESTRUNE_SKIP_SETUP=1 ;;
        *) break ;;
        esac
        shift
    done
    if [ $want32 -eq 0 ] && [ $want64 -eq 0 ]; then
        case $default in
        32) want32=1 ;;
        64) want64=1 ;;
        *) want32=1 want64=1 ;;
        esac
    fi
    architectures=()
    [ $want32 -eq 0 ] || architectures+=(32)
    [ $want64 -eq 0 ] || architectures+=(64)
    args=("$@")
}

# tree_of 32|64: the build tree of that architecture.
tree_of() {
    if [ "$1" = 64 ]; then echo "$build64"; else echo "$build32"; fi
}

# toolchain_of 32|64: the CMake toolchain file of that architecture.
toolchain_of() {
    if [ "$1" = 64 ]; then echo "$root/cmake/x86_64-w64-mingw32.cmake"; else echo "$root/cmake/i686-w64-mingw32.cmake"; fi
}

# arch_switches: the switches that name $architectures, for another script.
arch_switches() {
    local architecture
    for architecture in "${architectures[@]}"; do echo "--$architecture"; done
}

# run_setup: the installer (scripts/setup, which installs only what is
# missing) for $architectures, unless KESTRUNE_SKIP_SETUP=1 says that the
# machine is set up some other way.
run_setup() {
    [ "${KESTRUNE_SKIP_SETUP:-0}" = 1 ] && return 0
    "$root/scripts/setup" $(arch_switches)
}
