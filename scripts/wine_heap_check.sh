#!/usr/bin/env bash
# By hand: why every Wine start here runs with address randomization off (cmake/wine_run.sh).
#   1. Where the kernel puts the C library's heap of Wine's loader (a program at a fixed address),
#      over N starts of cmd.exe, bare and through cmake/wine_run.sh.
#   2. What Wine does when that heap covers the shared user data at 0x7ffe0000: a preloaded library
#      grows the heap there before Wine starts (from the loader's end, randomization off, so that
#      it always reaches it). With CI's WINEDEBUG the start ends with status 1 and no word; with
#      Wine's errors on it names the cause.
#   scripts/wine_heap_check.sh [N=20]
# Needs build-windows/ (scripts/windows.sh) for its Wine prefix and a test program, and gcc for the
# library that grows the heap.
set -euo pipefail
cd "$(dirname "$0")/.."
N=${1:-20}
export WINEPREFIX=$PWD/build-windows/wineprefix WINEDEBUG=-all,err+module
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
wineserver -p </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1

# The heap's start of one cmd.exe started by "$@" (it waits on a FIFO while its map is read).
heap_of() {
  mkfifo "$work/hold"
  "$@" cmd.exe <"$work/hold" >/dev/null 2>&1 &
  local starter=$! pid="" start=""
  exec 9>"$work/hold"
  for _ in $(seq 100); do
    sleep 0.05
    pid=$(pgrep -n -f '^C:.*cmd\.exe$' || true)
    [ -n "$pid" ] && start=$(grep -m1 '\[heap\]' "/proc/$pid/maps" 2>/dev/null | cut -d- -f1) && [ -n "$start" ] && break
  done
  exec 9>&-
  wait "$starter" || true
  rm -f "$work/hold"
  echo "${start:-none}"
}

for how in bare wrapper; do
  if [ "$how" = bare ]; then cmd=(wine); else cmd=(sh cmake/wine_run.sh); fi
  for _ in $(seq "$N"); do heap_of "${cmd[@]}"; done >"$work/$how"
  python3 -c '
import sys
starts = [int(s, 16) for s in sys.stdin.read().split() if s != "none"]
usd = 0x7FFE0000
print(f"{sys.argv[1]:8}: {len(starts)} starts, {len(set(starts))} heap places, from {min(starts):#x} to {max(starts):#x};"
      f" the shared user data is {usd:#x}")' "$how" <"$work/$how"
done

cat >"$work/grow.c" <<'C'
#include <stdint.h>
#include <string.h>
#include <unistd.h>
/* Grows the heap of Wine's loader over 0x7ffe0000, as the kernel may place it. */
__attribute__((constructor)) static void grow(void) {
  char exe[256] = {0};
  if (readlink("/proc/self/exe", exe, sizeof exe - 1) < 0 || !strstr(exe, "wine64")) return;
  char *now = sbrk(0), *over = (char *)(uintptr_t)0x7ffe8000;
  if (now < over) sbrk(over - now);
}
C
gcc -shared -fPIC -O2 -o "$work/grow.so" "$work/grow.c"
program=$PWD/build-windows/bin/log_unit_tests.exe
for debug in -all,err+module -all,err+all; do
  status=0
  WINEDEBUG=$debug LD_PRELOAD=$work/grow.so setarch "$(uname -m)" -R wine "$program" --gtest_filter='LogFormatter.*' >"$work/out" 2>&1 || status=$?
  echo "heap over 0x7ffe0000, WINEDEBUG=$debug: status $status, output: $(head -c 300 "$work/out" | tr '\n' ' ')"
done
wineserver -k
