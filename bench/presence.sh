#!/usr/bin/env bash
# The check before a start: 100,000 installed files looked at for presence and size (one stat a file)
# by the launcher's own code (bench/update/bench_presence.cpp), five rounds with the file system's
# caches as the install left them, then, where this machine lets root drop them, five rounds each after
# the caches were dropped.
#
#   bench/presence.sh [FILES=100000] [output folder]
#
# Builds bench_presence in build-bench. Under Wine: bench/presence.sh wine (the Windows build's
# bench_presence.exe, built in build-windows by scripts/windows.sh's toolchain). Run it by hand.
set -euo pipefail
HERE=$(cd "$(dirname "$0")/.." && pwd)
mode=linux
if [ "${1:-}" = wine ]; then mode=wine; shift; fi
FILES=${1:-100000}
OUT=${2:-/tmp/launcher-bench-presence-$(date -u +%Y%m%d-%H%M%S)}
WORK=${LAUNCHER_BENCH_WORK:-/tmp/launcher-bench-presence}
mkdir -p "$OUT"
if [ "$mode" = linux ]; then
  BUILD=$HERE/build-bench
  if [ ! -f "$BUILD/CMakeCache.txt" ]; then
    cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
  fi
  cmake --build "$BUILD" -j2 --target bench_presence >/dev/null
  run=("$BUILD/bin/bench_presence")
else
  cmake --build "$HERE/build-windows" -j2 --target bench_presence >/dev/null
  # The Windows suites' prefix, and Wine without address randomization as they run it.
  export WINEPREFIX=${WINEPREFIX:-$HERE/build-windows/wineprefix} WINEDEBUG=-all
  run=(setarch "$(uname -m)" -R wine "$HERE/build-windows/bin/bench_presence.exe")
fi
root=$WORK/install-$FILES
if [ ! -f "$root/map.blockmap" ]; then
  rm -rf "$root"
  mkdir -p "$root"
  "${run[@]}" gen "$root" "$FILES"
fi
{
  echo "$(date -u '+%Y-%m-%d %H:%M') UTC, bench/presence.sh $mode $FILES, $(nproc) cores"
  echo "caches as left:"
  "${run[@]}" run "$root" 5
  if [ "$mode" = linux ] && sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    echo "after dropping the caches (each round):"
    for _ in 1 2 3 4 5; do
      sync
      echo 3 >/proc/sys/vm/drop_caches
      "${run[@]}" run "$root" 1 | head -1
    done
  else
    echo "(the caches cannot be dropped here)"
  fi
} 2>&1 | tee "$OUT/summary.txt"
echo "raw figures: $OUT"
