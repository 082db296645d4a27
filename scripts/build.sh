#!/usr/bin/env bash
# Builds the Release tree in build/: with no argument everything (the launcher at build/bin/launcher
# and the test suites); with target names only those and what they need (the demo builds
# `launcher devserver sample_game`).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
cmake --preset linux-release >/dev/null
if [ $# -eq 0 ]; then
  cmake --build --preset linux-release -j2
else
  cmake --build --preset linux-release -j2 --target "$@"
fi
