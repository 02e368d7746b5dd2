#!/usr/bin/env bash
# Adds or removes a virtual LZ-3 in the PulseAudio session of pulse_session.sh: a pipe
# source named NAME reading float32 stereo at 44100 Hz from $LZ3_PULSE_DIR/NAME.fifo.
#
#   pulse_source.sh load NAME [DESCRIPTION]   prints the module index
#   pulse_source.sh unload NAME
#   pulse_source.sh wait NAME PID             until the server lists a source NAME that
#                                             the process PID makes (30 s at most)
set -euo pipefail

[ $# -ge 2 ] || { echo "pulse_source: usage: $0 load|unload|wait NAME [DESCRIPTION|PID]" >&2; exit 2; }
[ -n "${LZ3_PULSE_DIR:-}" ] || { echo "pulse_source: LZ3_PULSE_DIR is not set (run inside pulse_session.sh)" >&2; exit 2; }
action=$1 name=$2
description=${3:-Orbask Selvora LZ-3 Analog Stereo}
fifo=$LZ3_PULSE_DIR/$name.fifo

case $action in
    load)
        # A FIFO left by a source of an earlier daemon would not be re-created.
        rm -f "$fifo"
        pactl load-module module-pipe-source "source_name=$name" "file=$fifo" \
            format=float32le rate=44100 channels=2 \
            "source_properties='device.description=\"$description\"'"
        # PulseAudio gives a hardware source's I/O thread real-time priority (SCHED_RR at
        # its realtime-priority, 5) but leaves a pipe source's at normal priority: the
        # virtual device's thread gets what a device's would, where the system grants it.
        daemon=$(cat "$LZ3_PULSE_DIR/pulse.pid" 2>/dev/null || true)
        for task in ${daemon:+/proc/$daemon/task/*}; do
            [ "$(cat "$task/comm" 2>/dev/null)" = pipe-source ] || continue
            chrt -r -p 5 "${task##*/}" 2>/dev/null || true
        done
        ;;
    unload)
        index=$(pactl list short modules | awk -v arg="source_name=$name" \
            '$2 == "module-pipe-source" && index($0, arg " ") { print $1 }')
        [ -n "$index" ] || { echo "pulse_source: no source named $name" >&2; exit 1; }
        pactl unload-module "$index"
        ;;
    wait)
        pid=${3:?pulse_source: wait needs the PID of the process that makes the source}
        deadline=$((SECONDS + 30))
        until pactl list short sources | awk -v n="$name" '$2 == n { found = 1 } END { exit !found }'; do
            kill -0 "$pid" 2>/dev/null || { echo "pulse_source: the process making $name ended" >&2; exit 1; }
            [ $SECONDS -lt $deadline ] || { echo "pulse_source: no source $name within 30 s" >&2; exit 1; }
            sleep 0.05
        done
        ;;
    *)
        echo "pulse_source: unknown action $action" >&2
        exit 2
        ;;
esac
