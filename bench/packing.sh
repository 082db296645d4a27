#!/usr/bin/env bash
# What packing in independent blocks costs against one solid archive, on the game-like corpus
# (bench/game_corpus.sh): the archive's size at each solid block size the maker's program may use,
# at one level, with the block map's size and the number of blocks. Sizes only: the packing time is
# printed for information (it varies with the machine's load).
#
#   bench/packing.sh [LEVEL=5] [output folder] [SETTING...]
#
# Each SETTING is a value of the maker's --solid-block (7-Zip's -ms=); the first row is always one solid
# archive ("on"), the reference. Default settings: 16f1m (the maker's default), 1m, off.
# The corpus is kept in $LAUNCHER_BENCH_WORK (default /tmp/launcher-bench-blocks). Builds `publish`
# in build-bench. Run it by hand; nothing here is a test.
set -euo pipefail
LEVEL=${1:-5}
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT=${2:-/tmp/launcher-bench-packing-$(date -u +%Y%m%d-%H%M%S)}
shift $(( $# < 2 ? $# : 2 ))
settings=("$@")
[ ${#settings[@]} -gt 0 ] || settings=(16f1m 1m off)
WORK=${LAUNCHER_BENCH_WORK:-/tmp/launcher-bench-blocks}
BUILD=$HERE/build-bench
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target publish >/dev/null
corpus=$(bash "$HERE/bench/game_corpus.sh" "$WORK/corpus")
mkdir -p "$OUT"
echo "corpus: $(du -sb "$corpus/WindowsNoEditor" | cut -f1) bytes in $(find "$corpus/WindowsNoEditor" -type f | wc -l) files; level $LEVEL" | tee "$OUT/summary.txt"
printf '%-8s %14s %10s %12s %8s %8s\n' solid archive vs_solid map map_share blocks | tee -a "$OUT/summary.txt"
solid_size=
for block in on "${settings[@]}"; do
  rm -rf "$OUT/pack"
  start=$(date +%s)
  if [ "$block" = on ]; then
    "$BUILD/bin/publish" --folder "$corpus" --version v --out "$OUT/pack" --level "$LEVEL" --no-map >/dev/null
  else
    "$BUILD/bin/publish" --folder "$corpus" --version v --out "$OUT/pack" --level "$LEVEL" --solid-block "$block" >/dev/null
  fi
  seconds=$(( $(date +%s) - start ))
  size=$(stat -c %s "$OUT/pack/v.7z")
  [ -n "$solid_size" ] || solid_size=$size
  map=0; blocks=0
  if [ -f "$OUT/pack/v.blockmap" ]; then
    map=$(stat -c %s "$OUT/pack/v.blockmap")
    blocks=$(python3 -c 'import gzip,json,sys; d=open(sys.argv[1],"rb").read(); print(len(json.loads(gzip.decompress(d) if d[:2]==b"\x1f\x8b" else d)["blocks"]))' "$OUT/pack/v.blockmap")
  fi
  python3 - "$block" "$size" "$solid_size" "$map" "$blocks" "$seconds" <<'PY' | tee -a "$OUT/summary.txt"
import sys
block, size, solid, mapsize, blocks, seconds = sys.argv[1], *map(int, sys.argv[2:])
print(f"{block:<8} {size:>14} {100 * (size - solid) / solid:>+9.2f}% {mapsize:>12} {100 * mapsize / size:>7.3f}% {blocks:>8}  ({seconds} s)")
PY
done
rm -rf "$OUT/pack"
echo "$(date -u '+%Y-%m-%d %H:%M') UTC, bench/packing.sh $LEVEL $OUT ${settings[*]}" | tee -a "$OUT/summary.txt"
echo "$OUT"
