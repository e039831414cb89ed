# Cross-building the 64-bit Windows program with Debian's MinGW-w64 (posix thread model, so that
# std::thread and friends are there).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELKIN_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELKIN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELKIN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${VELKIN_MINGW_PREFIX}-windres)
set(CMAKE_AR ${VELKIN_MINGW_PREFIX}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VELKIN_MINGW_PREFIX}-ranlib CACHE FILEPATH "")

# Libraries and headers of the target come from the MinGW sysroot and from the folders of
# cross-built dependencies handed in through CMAKE_PREFIX_PATH; programs from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VELKIN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test programs run under Wine (see scripts/wine-run.sh for the prefix it uses).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
