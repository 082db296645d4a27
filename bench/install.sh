#!/usr/bin/env bash
# A whole first install, timed end to end: the real launcher, tapped like a player under a private
# Xvfb, from the tap on the start button to the game's start, against the pipeline a power user
# would script over the same archive from the same stand-in (aria2c, sha1sum, 7zz x, 7zz h), in
# interleaved rounds with the same idle pause before each side (bench/install.py).
#
#   bench/install.sh [ROUNDS=3] [output folder]
#
# The version (about 1 GiB: four incompressible files of 224 MiB and 3,000 files of 1 to 64 KiB in
# 30 folders, plus the sample game) is made once and kept in $LAUNCHER_BENCH_WORK (default
# /tmp/launcher-bench-install). For the scale runs LAUNCHER_BENCH_MIB sets the size of each large
# file (0: none) and LAUNCHER_BENCH_FILES the number of small ones (100 to a folder);
# LAUNCHER_BENCH_IDLE (seconds, default 20) is the idle pause. LAUNCHER_BENCH_DAMAGE=N spoils N
# unpacked files after the launcher's extraction (its archiver wrapped), to time the check's repairs.
# LAUNCHER_BENCH_SIDES puts the two sides' installs in another folder (default: the work folder); with
# the work folder in memory (/dev/shm) an 8 GiB version leaves the disk to the installs, which the
# unpack's space rule (8 times the archive plus 1 GiB free) needs at that size.
# Builds launcher, devserver and sample_game in build-bench (its own folder; build/ is never
# touched). Needs scripts/setup.sh bench (aria2c) besides the build's packages (7zz, Xvfb,
# xdotool). Keeps the raw figures in the output folder (default
# /tmp/launcher-bench-install-<date>) and prints its path. Run it by hand; nothing here is a test.
set -euo pipefail

ROUNDS=${1:-3}
HERE=$(cd "$(dirname "$0")/.." && pwd)
OUT=${2:-/tmp/launcher-bench-install-$(date -u +%Y%m%d-%H%M%S)}
WORK=${LAUNCHER_BENCH_WORK:-/tmp/launcher-bench-install}
BIG_MIB=${LAUNCHER_BENCH_MIB:-224}
SMALL=${LAUNCHER_BENCH_FILES:-3000}
IDLE=${LAUNCHER_BENCH_IDLE:-20}
DAMAGE=${LAUNCHER_BENCH_DAMAGE:-0}
SIDES=${LAUNCHER_BENCH_SIDES:-$WORK}
BUILD=$HERE/build-bench
for tool in aria2c 7zz sha1sum Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/setup.sh bench)"; exit 1; }
done
if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  cmake -S "$HERE" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON >/dev/null
fi
cmake --build "$BUILD" -j2 --target launcher devserver sample_game >/dev/null

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT

# The version, made once for a given size.
version=$WORK/version-$BIG_MIB-$SMALL
if [ ! -f "$version/.complete" ]; then
  rm -rf "$version"
  mkdir -p "$version/WindowsNoEditor"
  echo "bench: making the version ($((4 * BIG_MIB)) MiB of large files, $SMALL small ones)"
  python3 - "$version/WindowsNoEditor" "$BIG_MIB" "$SMALL" <<'PY'
import os, random, sys
root, big, small = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(4 if big else 0):
    with open(os.path.join(root, f"pakchunk{i}-WindowsNoEditor.pak"), "wb") as f:
        for _ in range(big):
            f.write(os.urandom(1 << 20))
rng = random.Random(7)
for n in range(small):
    folder = os.path.join(root, "Content", f"Maps{n // 100:04}")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"asset{n % 100:03}.uasset"), "wb") as f:
        f.write(os.urandom(rng.randint(1024, 65536)))
PY
  touch "$version/.complete"
fi
cp "$BUILD/bin/sample_game" "$version/WindowsNoEditor/ZB.exe"

# The stand-in publishes it (stored, not compressed: the content is incompressible anyway).
mkdir -p "$OUT"
rm -rf "$WORK/cdn"
"$BUILD/bin/devserver" --port 0 --records "$OUT/records.jsonl" --data "$WORK/cdn" --pack-level 0 \
  --publish "$version" --version 1.0.0 >"$OUT/devserver.out" 2>&1 &
pids+=($!)
port=""
for _ in $(seq 1200); do
  port=$(sed -n 's/^port: //p' "$OUT/devserver.out")
  [ -n "$port" ] && break
  sleep 0.25
done
[ -n "$port" ] || { echo "bench: the stand-in did not start:"; cat "$OUT/devserver.out"; exit 1; }

Xvfb -displayfd 3 -noreset -screen 0 1280x800x24 -nolisten tcp 3>"$OUT/xvfb.display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$OUT/xvfb.display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$OUT/xvfb.display")"

python3 "$HERE/bench/install.py" --rounds "$ROUNDS" --out "$OUT" --work "$WORK" --port "$port" \
  --launcher "$BUILD/bin/launcher" --resources "$BUILD/bin/resources" --version "$version" --idle "$IDLE" \
  --damage "$DAMAGE" --sides "$SIDES"
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(free -g | awk '/Mem:/{print $2}') GiB RAM" | tee "$OUT/machine.txt"
echo "raw figures: $OUT"
