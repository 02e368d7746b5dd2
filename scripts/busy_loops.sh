#!/usr/bin/env bash
# Keeps N cores busy at normal priority, as other work on a user's machine does, until
# it is told to stop (TERM or INT): N busy loops, each a process of its own, stopped by
# PID on exit. Start it in the background and stop it by its PID.
#
#   busy_loops.sh [N]      N defaults to the number of cores
set -euo pipefail

count=${1:-$(nproc)}
[[ $count =~ ^[0-9]+$ ]] || { echo "busy_loops: usage: $0 [N]" >&2; exit 2; }
pids=()
source "$(dirname "${BASH_SOURCE[0]}")/stop_pids.sh"
trap stop_pids EXIT
trap 'exit 0' TERM INT

for ((i = 0; i < count; i++)); do
    # Ordinary scheduling even when started from a real-time process.
    chrt -o 0 bash -c 'while :; do :; done' &
    pids+=($!)
done
wait
