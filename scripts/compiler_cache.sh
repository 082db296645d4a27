# Sourced by the build scripts: a compiler cache kept outside the clone (as the Windows dependencies
# are), so that a run on a machine that built before recompiles only what changed. Every tree
# (Release, sanitizers, fuzzing, the Windows cross build) configured afresh takes ccache as its
# compilers' launcher through CMake's CMAKE_<LANG>_COMPILER_LAUNCHER variables; a tree configured
# before keeps what it had. LAUNCHER_NO_COMPILER_CACHE=1 leaves it out; LAUNCHER_COMPILER_CACHE
# names the folder (default ~/.cache/launcher-ccache).
if [ "${LAUNCHER_NO_COMPILER_CACHE:-0}" != 1 ] && command -v ccache >/dev/null; then
  export CCACHE_DIR=${LAUNCHER_COMPILER_CACHE:-${HOME:-$(getent passwd "$(id -u)" | cut -d: -f6)}/.cache/launcher-ccache}
  # Paths inside the clone are hashed as relative ones, and the build folder's own place (it reaches
  # only the debug information) not at all: a fresh clone elsewhere meets the same entries.
  export CCACHE_BASEDIR=$(pwd)
  export CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-12G}
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
