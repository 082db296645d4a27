# Sourced by the test scripts.
# summary LOG: "N passed, N failed, N skipped" from ctest's closing lines.
summary() {
  local log=$1 total failed skipped
  total=$(grep -oE 'tests failed out of [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || true)
  failed=$(grep -oE '[0-9]+ tests failed out of' "$log" | tail -1 | grep -oE '^[0-9]+' || true)
  skipped=$(grep -cE '\(Skipped\)$' "$log" || true)
  total=${total:-0} failed=${failed:-0} skipped=${skipped:-0}
  echo "$(( total - failed - skipped )) passed, $failed failed, $skipped skipped"
}
