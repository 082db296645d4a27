# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (posix thread model: GCC 12's
# default win32 model has no std::thread or std::mutex). Static runtime, so the programs
# import only Windows system DLLs.
#
# The static Windows dependencies come from scripts/windows.sh, which builds them into
# $LAUNCHER_WIN_DEPS/prefix (default ~/.cache/launcher-win-deps/prefix), outside the clone.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)

if(DEFINED ENV{LAUNCHER_WIN_DEPS} AND NOT "$ENV{LAUNCHER_WIN_DEPS}" STREQUAL "")
  set(LAUNCHER_WIN_DEPS_PREFIX "$ENV{LAUNCHER_WIN_DEPS}/prefix")
else()
  set(LAUNCHER_WIN_DEPS_PREFIX "$ENV{HOME}/.cache/launcher-win-deps/prefix")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${LAUNCHER_WIN_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Test discovery and ctest run the .exe files through Wine (a failure also names Wine's status).
set(CMAKE_CROSSCOMPILING_EMULATOR sh ${CMAKE_CURRENT_LIST_DIR}/wine_run.sh)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Keep the host's pkg-config files out of the cross build.
set(ENV{PKG_CONFIG_LIBDIR} "${LAUNCHER_WIN_DEPS_PREFIX}/lib/pkgconfig:/usr/${mingw_triple}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
