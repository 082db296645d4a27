# Sourced by the test scripts.
# summary LOG: "N passed, N failed, N skipped" from ctest's closing lines.
summary() {
  local log=$1 total failed skipped
  total=$(grep -oE 'tests failed out of [0-9]+' "$log" | tail -1 | grep -oE '[0-9]+$' || true)
  failed=$(grep -oE '[0-9]+ tests failed out of' "$log" | tail -1 | grep -oE '^[0-9]+' || true)
  skipped=$(grep -cE '\(Skipped\)$' "$log" || true)
  total=${total:-0} failed=${failed:-0} skipped=${skipped:-0}
  # A test repeated after a failure (ctest --repeat until-pass) shows its later runs unnumbered.
  local again
  again=$(grep -E '^ +Test +#[0-9]+: .* Passed' "$log" | sed -E 's/^ +Test +#[0-9]+: ([^ ]+) .*/\1/' | paste -sd' ' || true)
  echo "$(( total - failed - skipped )) passed${again:+ (at the second try: $again)}, $failed failed, $skipped skipped"
}
