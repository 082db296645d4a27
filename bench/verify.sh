#!/usr/bin/env bash
# CRC-32 of an unpacked game tree: the launcher's verification pass against
# `7zz h -scrcCRC32` (one thread and all threads) and zlib's crc32, all over the
# page cache; then the listing parse of a 3,000-entry archive against 7-Zip
# printing that listing. Usage: bench/verify.sh [work folder] (default: /tmp/launcher-bench-verify)
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-/tmp/launcher-bench-verify}"
rounds=3

cmake --preset linux-release >/dev/null
cmake --build build -j2 --target bench_unpack >/dev/null
bench=build/bin/bench_unpack
sevenzip=build/bin/resources/bin/7z

best_of() {  # best wall time of $rounds runs of the command, in seconds
  local best=""
  for _ in $(seq "$rounds"); do
    local start end took
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  printf '%.3f' "$best"
}

if [ ! -d "$work/tree/WindowsNoEditor" ]; then
  echo "generating ~1 GiB: 4 files of 200 MiB and 6,000 files of 1-65 KiB in $work/tree"
  "$bench" gen "$work/tree" 4 200 6000
fi
bytes=$(du -sb "$work/tree/WindowsNoEditor" | cut -f1)
mib=$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')
cat "$work"/tree/WindowsNoEditor/Content/*/* > /dev/null   # into the page cache

printf '%-32s %10s %10s\n' "CRC-32 of $(printf '%.0f' "$mib") MiB" "seconds" "MiB/s"
row() { printf '%-32s %10s %10.0f\n' "$1" "$2" "$(awk -v m="$mib" -v t="$2" 'BEGIN { print m / t }')"; }
row "launcher (libgcrypt)" "$(best_of "$bench" crc "$work/tree")"
row "zlib crc32, same reads" "$(best_of "$bench" zlib "$work/tree")"
row "7zz h -scrcCRC32 -mmt1" "$(best_of "$sevenzip" h -scrcCRC32 -mmt1 "$work/tree/WindowsNoEditor")"
row "7zz h -scrcCRC32" "$(best_of "$sevenzip" h -scrcCRC32 "$work/tree/WindowsNoEditor")"

# Listing: 3,000 entries in a stored archive.
if [ ! -f "$work/list3000.7z" ]; then
  mkdir -p "$work/list3000/WindowsNoEditor"
  for i in $(seq 3000); do printf '%s' "$i" > "$work/list3000/WindowsNoEditor/file $i.txt"; done
  "$sevenzip" a -bd -mx0 "$work/list3000.7z" "$work/list3000/WindowsNoEditor" >/dev/null
fi
"$sevenzip" l -slt -- "$work/list3000.7z" > "$work/list3000.txt"
echo "7zz l -slt of 3,000 entries:  $(best_of "$sevenzip" l -slt -- "$work/list3000.7z") s"
"$bench" parse "$work/list3000.txt"
