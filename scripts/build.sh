#!/usr/bin/env bash
# Builds the Release launcher at build/bin/launcher (with the test suites).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/compiler_cache.sh
cmake --preset linux-release >/dev/null
cmake --build --preset linux-release -j2
