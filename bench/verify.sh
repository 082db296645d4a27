#!/usr/bin/env bash
# CRC-32 of an unpacked game tree from the page cache: the launcher's verification pass
# against `7zz h -scrcCRC32 -mmt1` (the reference), 7-Zip with all threads, zlib's crc32 over
# the launcher's reads and libgcrypt over mapped files, in interleaved rounds (bench/rounds.py);
# then the listing parse of a 3,000-entry archive against 7-Zip printing that listing.
#
#   bench/verify.sh [work folder=/tmp/launcher-bench-verify] [rounds=7]
#
# Builds bench_unpack in build-bench (its own folder, configured once with the linux-release
# preset's options; never the build folder of the preset). Keeps the generated tree between
# runs; writes the raw figures to <work folder>/verify-<date>/ and prints that path.
set -euo pipefail
cd "$(dirname "$0")/.."
work="${1:-/tmp/launcher-bench-verify}"
rounds="${2:-7}"
builddir=build-bench

if [ ! -f "$builddir/CMakeCache.txt" ]; then
  cmake -S . -B "$builddir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$builddir" -j2 --target bench_unpack >/dev/null
bench=$builddir/bin/bench_unpack
sevenzip=$(command -v 7zz) || { echo "missing: 7zz (scripts/setup.sh)"; exit 1; }

if [ ! -d "$work/tree/WindowsNoEditor" ]; then
  echo "generating ~1 GiB: 4 files of 200 MiB and 6,000 files of 1-65 KiB in $work/tree"
  "$bench" gen "$work/tree" 4 200 6000
fi
out="$work/verify-$(date -u +%Y%m%d-%H%M%S)"
mkdir -p "$out"
tree="$work/tree/WindowsNoEditor"
cat "$work"/tree/WindowsNoEditor/Content/*/* > /dev/null   # into the page cache

# Same results first: every way must give 7-Zip's sum of the files' CRCs.
"$sevenzip" h -scrcCRC32 -mmt1 "$tree" > "$out/7zz-h.txt"
expected=$(sed -n 's/^CRC32 *for data: *\([0-9A-F-]*\)$/\1/p' "$out/7zz-h.txt")
for mode in crc zlib mmap; do
  got=$("$bench" "$mode" "$work/tree" | sed -n 's/^CRC32 for data: //p')
  [ "$got" = "$expected" ] || { echo "bench_unpack $mode: CRC sum $got, 7zz says $expected"; exit 1; }
done
echo "CRC sums agree with 7zz h: $expected"

python3 bench/rounds.py --rounds "$rounds" --out "$out" --reference 7zz-mmt1 \
  --label "CRC-32 of $(du -sb "$tree" | cut -f1) bytes in $(find "$tree" -type f | wc -l) files, page cache" \
  "launcher=$bench crc $work/tree" \
  "mmap=$bench mmap $work/tree" \
  "zlib=$bench zlib $work/tree" \
  "7zz-mmt1=$sevenzip h -scrcCRC32 -mmt1 $tree" \
  "7zz-all=$sevenzip h -scrcCRC32 $tree"

# Listing: 3,000 entries in a stored archive (best of 5 within one process; not in rounds).
if [ ! -f "$work/list3000.7z" ]; then
  mkdir -p "$work/list3000/WindowsNoEditor"
  for i in $(seq 3000); do printf '%s' "$i" > "$work/list3000/WindowsNoEditor/file $i.txt"; done
  "$sevenzip" a -bd -mx0 "$work/list3000.7z" "$work/list3000/WindowsNoEditor" >/dev/null
fi
"$sevenzip" l -slt -- "$work/list3000.7z" > "$work/list3000.txt"
{
  best=""
  for _ in 1 2 3 4 5; do
    start=$(date +%s.%N); "$sevenzip" l -slt -- "$work/list3000.7z" >/dev/null; end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  echo "7zz l -slt of 3,000 entries: $best s (best of 5)"
  "$bench" parse "$work/list3000.txt"
} | tee "$out/listing.txt"
echo "raw figures: $out"
