#!/bin/sh
# Runs one Windows test program under Wine for ctest and test discovery. A failure also names
# Wine's exit status and how long the run took: a program that ends in a few milliseconds with
# no output never ran, and the status tells why Wine gave up on it.
start=$(date +%s%N)
wine "$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "wine: $1 ended with status $status after $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
fi
exit "$status"
