#!/usr/bin/env bash
# The downloader on networks that misbehave (bench/field.py): slow connections among fast ones, a
# line slow for everyone, the time left at a steady rate, a server lost and back, the speed cap.
#
#   bench/field.sh [ROUNDS=3] [output folder] [parts=a,b,c,d,e]
#
# Builds fetch_file and devserver in build-bench (configured once, Release). Run it by hand.
set -euo pipefail
ROUNDS=${1:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT=${2:-/tmp/launcher-bench-field-$(date -u +%Y%m%d-%H%M%S)}
PARTS=${3:-a,b,c,d,e}
BUILD=$HERE/build-bench
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target fetch_file devserver >/dev/null
python3 "$HERE/bench/field.py" --fetch "$BUILD/bin/fetch_file" --devserver "$BUILD/bin/devserver" \
  --out "$OUT" --rounds "$ROUNDS" --parts "$PARTS"
echo "raw figures: $OUT"
