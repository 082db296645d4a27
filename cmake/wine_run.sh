#!/bin/sh
# Runs one Windows test program under Wine for ctest and test discovery. A failure also names
# Wine's exit status and how long the run took: a program that ends in a few milliseconds with
# no output never ran, and the status tells why Wine gave up on it.
#
# Wine runs with address randomization off (setarch -R, inherited by every Wine process the test
# starts). This Wine has no preloader, so nothing reserves its fixed addresses before the C
# library's heap is placed, and the kernel places the heap of its fixed-address loader anywhere
# in the 1 GiB above it; about one start in a few thousand put the heap over the shared user data
# at 0x7ffe0000, and Wine ended with status 1 before the program ran (docs/decisions.md).
start=$(date +%s%N)
setarch "$(uname -m)" -R wine "$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "wine: $1 ended with status $status after $(( ($(date +%s%N) - start) / 1000000 )) ms" >&2
fi
exit "$status"
