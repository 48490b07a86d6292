# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the posix thread
# flavour: the win32 one has no std::thread). The libraries come from
# QUORREL_MINGW_PREFIX, which scripts/windows/deps.sh fills.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(mingw_host x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${mingw_host}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_host}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_host}-windres)
set(CMAKE_AR /usr/bin/${mingw_host}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${mingw_host}-ranlib CACHE FILEPATH "")

if(NOT QUORREL_MINGW_PREFIX)
  if(DEFINED ENV{QUORREL_MINGW_PREFIX})
    set(QUORREL_MINGW_PREFIX $ENV{QUORREL_MINGW_PREFIX})
  else()
    set(QUORREL_MINGW_PREFIX $ENV{HOME}/.cache/quorrel-mingw/prefix)
  endif()
endif()
# Try-compiles run in their own projects: hand them the prefix too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORREL_MINGW_PREFIX)

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_host} ${QUORREL_MINGW_PREFIX})
set(CMAKE_PREFIX_PATH ${QUORREL_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every library is linked in statically, so each program is one file that
# runs without DLLs beside it (under Wine as on a player's machine).
set(ENV{PKG_CONFIG_LIBDIR} ${QUORREL_MINGW_PREFIX}/lib/pkgconfig:${QUORREL_MINGW_PREFIX}/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
set(PKG_CONFIG_EXECUTABLE ${CMAKE_CURRENT_LIST_DIR}/../scripts/windows/pkg-config-static CACHE FILEPATH "")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs are run (for the test list too) through Wine.
find_program(QUORREL_WINE NAMES wine wine64)
if(QUORREL_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORREL_WINE})
endif()
# Listing a test program's cases needs Wine too: do it when the tests run
# (under scripts/windows/test.sh's Wine setup), not after each link.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
