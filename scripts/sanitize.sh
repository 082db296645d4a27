#!/usr/bin/env bash
# Builds the Linux tree (the Release test tree of scripts/build.sh) with sanitizers and runs its suites:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer in build-asan: labels unit, integration, e2e
#   tsan  ThreadSanitizer in build-tsan: labels unit, integration
#   all   both (the default)
# Every sanitized process (the suites, and the launcher, devserver and helper programs they start)
# writes its report into <build>/sanitizer-logs instead of stderr: a test throws a child's stderr
# away, so a report there would otherwise go unseen. The script exits non-zero when a test fails or
# when that folder is not empty afterwards. Suppressions of third-party libraries' reports live in
# tests/sanitizers/ (one file per sanitizer, each entry says which library and why).
# docs/sanitizers.md has the results and times.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

mode=${1:-all}
case $mode in
  asan) kinds=(asan) ;;
  tsan) kinds=(tsan) ;;
  all) kinds=(asan tsan) ;;
  *) echo "usage: scripts/sanitize.sh [asan|tsan|all]" >&2; exit 2 ;;
esac

bash scripts/setup.sh
source scripts/compiler_cache.sh

source scripts/ctest_summary.sh

# suppressions <file>: ":suppressions=<absolute file>" when the file exists.
suppressions() {
  if [ -f "$root/tests/sanitizers/$1" ]; then echo ":suppressions=$root/tests/sanitizers/$1"; fi
}

declare -A results
overall=0
for kind in "${kinds[@]}"; do
  dir=build-$kind
  logs=$root/$dir/sanitizer-logs
  case $kind in
    asan)
      flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
      # GCC links ASan and UBSan as two shared runtimes, and ASan's then takes UBSan's log_path:
      # UBSan's reports would still go to stderr. A static UBSan runtime keeps its own, and kept out
      # of the programs' exported symbols it does not take ASan's in turn (ASan's reports would go
      # to stderr, only their summary line to the folder).
      link="-fsanitize=address,undefined -static-libubsan -Wl,--exclude-libs,libubsan.a"
      labels='unit|integration|e2e'
      ;;
    tsan)
      flags="-fsanitize=thread"
      link="-fsanitize=thread"
      labels='unit|integration'
      ;;
  esac

  echo "== $kind: configure and build $dir"
  start=$SECONDS
  # The Release test tree, with -g1 (line tables) so reports name files and lines, and -O1 in place
  # of -O3: the sanitizers' usual level, and it compiles about four times faster with the
  # instrumentation (138 s against 32 s for one file that includes the JSON, format and HTTP headers).
  # Full debug information (-g) added a third to that file's time again (38 s against 29 s).
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_BUILD_TESTS=ON \
    -DCMAKE_C_FLAGS="$flags -g1" -DCMAKE_CXX_FLAGS="$flags -g1" \
    -DCMAKE_C_FLAGS_RELEASE="-O1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O1 -DNDEBUG" \
    -DCMAKE_EXE_LINKER_FLAGS="$link" -DCMAKE_SHARED_LINKER_FLAGS="$link" >/dev/null
  # The embedded Poppins faces are checked by size and SHA-256; the Release tree's copies spare a fetch.
  if [ -d build/toolkit/fonts ] && [ ! -e "$dir/toolkit/fonts/Poppins_300Light.ttf" ]; then
    mkdir -p "$dir/toolkit/fonts"
    cp build/toolkit/fonts/Poppins_*.ttf "$dir/toolkit/fonts/" 2>/dev/null || true
  fi
  build_status=0
  cmake --build "$dir" -j2 || build_status=$?
  build_seconds=$(( SECONDS - start ))

  rm -rf "$logs"
  mkdir -p "$logs"
  # halt_on_error: the first report ends the process (and fails its test); log_path: see above.
  export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:log_path=$logs/asan"
  export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$logs/ubsan$(suppressions ubsan.supp)"
  export LSAN_OPTIONS="print_suppressions=0$(suppressions lsan.supp)"
  export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:log_path=$logs/tsan$(suppressions tsan.supp)"

  test_status=0
  test_seconds=0
  if [ "$build_status" = 0 ]; then
    start=$SECONDS
    # Sanitized code runs several times slower: four times the regular per-test limit.
    ctest --test-dir "$dir" -j2 --output-on-failure --timeout 1200 -L "$labels" 2>&1 |
      tee "$dir/ctest-summary.log" || test_status=$?
    test_seconds=$(( SECONDS - start ))
  fi
  unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS TSAN_OPTIONS

  reports=$(find "$logs" -type f | sort)
  report_count=0
  if [ -n "$reports" ]; then
    report_count=$(echo "$reports" | wc -l)
    echo "== $kind: $report_count sanitizer report(s) in $logs"
    for f in $reports; do
      echo "---- $f"
      head -60 "$f"
    done
  fi

  if [ "$build_status" != 0 ]; then
    results[$kind]="the build failed (exit $build_status) after ${build_seconds}s"
  else
    results[$kind]="$(summary "$dir/ctest-summary.log"), $report_count report file(s); build ${build_seconds}s, tests ${test_seconds}s"
  fi
  if [ "$build_status" != 0 ] || [ "$test_status" != 0 ] || [ "$report_count" != 0 ]; then overall=1; fi
done

echo
echo "== sanitizer summaries"
for kind in "${kinds[@]}"; do echo "$kind: ${results[$kind]}"; done
exit "$overall"
