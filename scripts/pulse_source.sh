#!/usr/bin/env bash
# Adds or removes a virtual LZ-3 in the PulseAudio session of pulse_session.sh: a pipe
# source named NAME reading float32 stereo at 44100 Hz from $LZ3_PULSE_DIR/NAME.fifo.
#
#   pulse_source.sh load NAME [DESCRIPTION]   prints the module index
#   pulse_source.sh unload NAME
set -euo pipefail

[ $# -ge 2 ] || { echo "pulse_source: usage: $0 load|unload NAME [DESCRIPTION]" >&2; exit 2; }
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
        ;;
    unload)
        index=$(pactl list short modules | awk -v arg="source_name=$name" \
            '$2 == "module-pipe-source" && index($0, arg " ") { print $1 }')
        [ -n "$index" ] || { echo "pulse_source: no source named $name" >&2; exit 1; }
        pactl unload-module "$index"
        ;;
    *)
        echo "pulse_source: unknown action $action" >&2
        exit 2
        ;;
esac
