#!/usr/bin/env bash
# Prints the processors that the audio of a real-time test runs on (taskset's list):
# the last two of the machine, or all of them on a machine of two or fewer. The
# witness's stalls count against a run only on these (tests/support/break_judge.h).
set -euo pipefail
n=$(nproc --all)
if [ "$n" -ge 3 ]; then
    echo "$((n - 2)),$((n - 1))"
else
    echo "0-$((n - 1))"
fi
