#!/usr/bin/env bash
# Runs a command while an independent recorder (parec, a client of the same server)
# records the source NAME, and judges what it heard with recording_check: a break that
# the recorder heard too is the source's or the server's, not the plug-in's. Run inside
# a session script (pulse_session.sh, pipewire_session.sh); the recorder is stopped, by
# PID, when the command ends.
#
#   beside_recorder.sh NAME RECORDING_CHECK REPORT -- COMMAND [ARGS...]
set -euo pipefail

[ $# -ge 5 ] && [ "$4" = -- ] || { echo "usage: beside_recorder.sh NAME RECORDING_CHECK REPORT -- COMMAND..." >&2; exit 2; }
name=$1 check=$2 report=$3
shift 4
fifo=$(mktemp -u "${TMPDIR:-/tmp}/lz3rec.XXXXXX")
mkfifo "$fifo"
source "$(dirname "$0")/audio_pin.sh"
check_pid="" record_pid=""
stop_recorder() {
    [ -z "$record_pid" ] || kill -TERM "$record_pid" 2>/dev/null || true
    [ -z "$record_pid" ] || wait "$record_pid" 2>/dev/null || true
    # The analysis ends once the recording does, and prints its report then.
    [ -z "$check_pid" ] || wait "$check_pid" 2>/dev/null || true
    rm -f "$fifo"
}
trap stop_recorder EXIT

"$check" 44100 <"$fifo" >"$report" &
check_pid=$!
"${audio_pin[@]}" parec -d "$name" --rate=44100 --channels=2 --format=float32le --latency-msec=20 >"$fifo" &
record_pid=$!

status=0
"$@" || status=$?
exit $status
