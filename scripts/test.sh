#!/usr/bin/env bash
# The README's test command: installs what is missing, builds, and runs every suite
# (labels unit, integration, e2e) on Linux, the fuzz targets, every suite again under AddressSanitizer
# + UBSan and the unit and integration suites under ThreadSanitizer, then the Windows build and its unit
# and integration suites under Wine (scripts/windows.sh). Exits non-zero when any of them fails.
# Compiled objects are cached outside the clone (scripts/compiler_cache.sh).
# LAUNCHER_SKIP_WINDOWS=1 leaves the Windows part out for a quick local run; CI never sets it.
# The Windows product is signed with a throwaway certificate made here (never a maker's: the
# check needs to know the signer), and its signatures are checked (scripts/check_signatures.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
source scripts/compiler_cache.sh
bash scripts/build.sh

mkdir -p build
linux_status=0
ctest --test-dir build -j2 --output-on-failure --timeout 300 -L 'unit|integration|e2e' 2>&1 |
  tee build/ctest-summary.log || linux_status=$?

# Every kept fuzz input replayed, then a short fuzzing run per decoder.
fuzz_status=0
bash scripts/fuzz.sh "${LAUNCHER_FUZZ_SECONDS:-10}" || fuzz_status=$?

# Every suite again under AddressSanitizer + UBSan (build-asan): an error, a leak or undefined behaviour
# reported by any process fails the run. LAUNCHER_SKIP_ASAN=1 leaves it out of a quick local run; CI
# never sets it.
asan_status=0
asan_ran=0
if [ "${LAUNCHER_SKIP_ASAN:-0}" != 1 ]; then
  asan_ran=1
  bash scripts/sanitize.sh asan 2>&1 | tee build/asan-run.log || asan_status=${PIPESTATUS[0]}
fi

# The unit and integration suites again under ThreadSanitizer (scripts/sanitize.sh, build-tsan): a data
# race or a thread left running at exit fails the run. LAUNCHER_SKIP_TSAN=1 leaves it out of a quick
# local run; CI never sets it.
tsan_status=0
tsan_ran=0
if [ "${LAUNCHER_SKIP_TSAN:-0}" != 1 ]; then
  tsan_ran=1
  bash scripts/sanitize.sh tsan 2>&1 | tee build/tsan-run.log || tsan_status=${PIPESTATUS[0]}
fi

windows_status=0
signing_status=0
windows_ran=0
if [ "${LAUNCHER_SKIP_WINDOWS:-0}" != 1 ]; then
  windows_ran=1
  # Outside the clone, readable by this user only, and gone at the end.
  sign_dir=$(mktemp -d)
  trap 'rm -rf "$sign_dir"' EXIT
  chmod 700 "$sign_dir"
  LAUNCHER_SIGN_PASSWORD=$(openssl rand -hex 24)
  export LAUNCHER_SIGN_PASSWORD LAUNCHER_SIGN_PFX=$sign_dir/cert.p12
  # The Wine flows also check the uninstaller each install writes out against it.
  export LAUNCHER_SIGN_CHECK_CERT=$sign_dir/cert.pem
  unset LAUNCHER_SIGN_TIMESTAMP_URL
  bash scripts/check_signatures.sh make-cert "$sign_dir"
  bash scripts/windows.sh || windows_status=$?
  bash scripts/check_signatures.sh verify "$sign_dir/cert.pem" dist/windows || signing_status=$?
fi

source scripts/ctest_summary.sh

echo
echo "== summaries (linux exit $linux_status, fuzz exit $fuzz_status, asan exit $asan_status, tsan exit $tsan_status, windows exit $windows_status, signatures exit $signing_status)"
echo "linux: $(summary build/ctest-summary.log)"
if [ "$asan_ran" = 0 ]; then
  echo "asan: not run (LAUNCHER_SKIP_ASAN=1)"
else
  echo "$(grep '^asan: ' build/asan-run.log | tail -1 || echo 'asan: no summary (see build/asan-run.log)')"
fi
if [ "$tsan_ran" = 0 ]; then
  echo "tsan: not run (LAUNCHER_SKIP_TSAN=1)"
else
  echo "$(grep '^tsan: ' build/tsan-run.log | tail -1 || echo 'tsan: no summary (see build/tsan-run.log)')"
fi
if [ "$windows_ran" = 0 ]; then
  echo "windows: not run (LAUNCHER_SKIP_WINDOWS=1)"
elif [ -f build-windows/logs/ctest.log ]; then
  echo "windows: $(summary build-windows/logs/ctest.log)"
else
  echo "windows: the build failed before the tests (see above)"
fi

[ "$linux_status" = 0 ] && [ "$fuzz_status" = 0 ] && [ "$asan_status" = 0 ] && [ "$tsan_status" = 0 ] && [ "$windows_status" = 0 ] && [ "$signing_status" = 0 ]
