#!/usr/bin/env bash
# Runs a command beside the audio server's own bridges from the source NAME: for each
# latency in LATENCIES ("default" for the bridge's own) a loopback module (PulseAudio's
# module-loopback, or pipewire-pulse's, which is PipeWire's loopback) from NAME into a
# null sink of its own at RATE, whose monitor parec records and recording_check judges
# into DIR/peer-<latency>.txt. Run inside a session script (pulse_session.sh,
# pipewire_session.sh); the recorders are stopped, by PID, and the modules unloaded when
# the command ends.
#
#   beside_peers.sh NAME RATE RECORDING_CHECK DIR LATENCIES [--impulses LOG] -- COMMAND [ARGS...]
set -euo pipefail

usage="usage: beside_peers.sh NAME RATE RECORDING_CHECK DIR LATENCIES [--impulses LOG] -- COMMAND..."
[ $# -ge 7 ] || { echo "$usage" >&2; exit 2; }
name=$1 rate=$2 check=$3 dir=$4 latencies=$5
shift 5
impulses=()
if [ "$1" = --impulses ]; then
    impulses=(--impulses "$2")
    shift 2
fi
[ "${1:-}" = -- ] && [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
shift
source "$(dirname "$0")/audio_pin.sh"

modules=() records=() checks=() fifos=()
stop_peers() {
    local pid module
    for pid in "${records[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${records[@]}" "${checks[@]}"; do wait "$pid" 2>/dev/null || true; done
    for module in "${modules[@]}"; do pactl unload-module "$module" 2>/dev/null || true; done
    rm -f "${fifos[@]}"
}
trap stop_peers EXIT

for latency in $latencies; do
    sink=lz3_peer_$latency
    modules+=("$(pactl load-module module-null-sink sink_name="$sink" rate="$rate" channels=2)")
    options=(source="$name" sink="$sink" source_dont_move=true sink_dont_move=true)
    [ "$latency" = default ] || options+=(latency_msec="$latency")
    modules+=("$(pactl load-module module-loopback "${options[@]}")")
    fifo=$(mktemp -u "${TMPDIR:-/tmp}/lz3peer.XXXXXX")
    mkfifo "$fifo"
    fifos+=("$fifo")
    "$check" "$rate" "${impulses[@]}" <"$fifo" >"$dir/peer-$latency.txt" &
    checks+=($!)
    "${audio_pin[@]}" parec -d "$sink.monitor" --rate="$rate" --channels=2 --format=float32le --latency-msec=5 >"$fifo" &
    records+=($!)
done

status=0
"$@" || status=$?
exit $status
