#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan and UBSan, every report fatal) and runs each
# over its corpus (every kept crash input must pass), then fuzzes each for a short while.
# Nine targets at 10 s each keep the whole under three minutes; docs/fuzzing.md has the long runs.
# Usage: scripts/fuzz.sh [seconds per target, default 10]
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
seconds=${1:-10}
# UBSan is built not to recover; these make its report readable and any leftover one fatal.
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLAUNCHER_FUZZ=ON >/dev/null
cmake --build build-fuzz -j2 --target fuzzers

status=0
for target in build-fuzz/bin/fuzz_*; do
  name=$(basename "$target")
  corpus=tests/fuzz/corpus/${name#fuzz_}
  mkdir -p "$corpus"
  work=$(mktemp -d)
  echo "fuzz: $name (${seconds}s, corpus $corpus)"
  # New inputs go to a scratch folder so the kept corpus only changes by hand.
  if ! "$target" -max_total_time="$seconds" -max_len=65536 -timeout=30 -artifact_prefix="$work/" "$work" "$corpus" \
       >"$work/log" 2>&1; then
    echo "fuzz: $name failed; the input is in $work (keep it in $corpus)"
    tail -30 "$work/log"
    status=1
  else
    grep -E '^(Done|#[0-9]+.*DONE)' "$work/log" | tail -1 || true
    rm -rf "$work"
  fi
done
exit "$status"
