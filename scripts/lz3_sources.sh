#!/usr/bin/env bash
# Runs a command with virtual LZ-3 sources in the audio server that the session scripts
# (pulse_session.sh, pipewire_session.sh) have started. With --writer each source is a
# pipe source fed by its own paced sine writer; with --graph (PipeWire only) it is a
# stream node of the tests' own that the graph clocks and that plays the same signal.
# The writers and sources are stopped, by PID, on exit.
#
#   lz3_sources.sh [--writer PATH | --graph PATH] [--source NAME [SOURCE OPTIONS]]... -- COMMAND [ARGS...]
#
# Needs PULSE_SERVER and LZ3_PULSE_DIR (the folder of the FIFOs). --source needs
# --writer (the sine_writer program) or --graph (the graph_source program). Options
# after a --source apply to it: --gain G, --frequency HZ, --impulses LOG, and for a
# writer --ppm PPM, --lead MS, --late S:MS, --late-once S:MS and --chunk-frames N (see
# sine_writer.cpp and graph_source.cpp).
# With LZ3_AUDIO_CPUS the sources run on the audio processors (audio_pin.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source "$here/audio_pin.sh"
usage="usage: lz3_sources.sh [--writer PATH | --graph PATH] [--source NAME [SOURCE OPTIONS]]... -- COMMAND..."
[ -n "${LZ3_PULSE_DIR:-}" ] || { echo "lz3_sources: LZ3_PULSE_DIR is not set (run inside a session script)" >&2; exit 2; }
writer="" graph="" sources=()
# Writer options as triples: the index of their source, the option, its value.
option_source=() option_name=() option_value=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --writer) [ $# -ge 2 ] || { echo "lz3_sources: --writer needs a path" >&2; exit 2; }
            writer=$2; shift 2 ;;
        --graph) [ $# -ge 2 ] || { echo "lz3_sources: --graph needs a path" >&2; exit 2; }
            graph=$2; shift 2 ;;
        --source) [ $# -ge 2 ] || { echo "lz3_sources: --source needs a name" >&2; exit 2; }
            sources+=("$2"); shift 2 ;;
        --gain | --frequency | --ppm | --impulses | --lead | --late | --late-once | --chunk-frames)
            [ ${#sources[@]} -gt 0 ] && [ $# -ge 2 ] || { echo "lz3_sources: $1 needs a --source before it and a value" >&2; exit 2; }
            option_source+=($((${#sources[@]} - 1)))
            option_name+=("$1")
            option_value+=("$2")
            shift 2 ;;
        *) echo "lz3_sources: unknown option $1; $usage" >&2; exit 2 ;;
    esac
done
[ "${1:-}" = "--" ] && shift
[ $# -ge 1 ] || { echo "lz3_sources: no command given; $usage" >&2; exit 2; }
program=${graph:-$writer}
if [ ${#sources[@]} -gt 0 ] && [ ! -x "$program" ]; then
    echo "lz3_sources: --source needs --writer with the sine_writer program or --graph with graph_source" >&2
    exit 2
fi

pids=()
source "$(dirname "${BASH_SOURCE[0]}")/stop_pids.sh"
trap stop_pids EXIT

for i in "${!sources[@]}"; do
    name=${sources[$i]}
    gain=1 rest=()
    for j in "${!option_source[@]}"; do
        [ "${option_source[$j]}" -eq "$i" ] || continue
        if [ "${option_name[$j]}" = --gain ]; then
            gain=${option_value[$j]}
        else
            rest+=("${option_name[$j]}" "${option_value[$j]}")
        fi
    done
    if [ -n "$graph" ]; then
        "${audio_pin[@]}" "$graph" "$name" "$gain" "${rest[@]}" &
        pids+=($!)
        "$here/pulse_source.sh" wait "$name" "$!"
    else
        "$here/pulse_source.sh" load "$name" >/dev/null
        "${audio_pin[@]}" "$writer" "$LZ3_PULSE_DIR/$name.fifo" "$gain" "${rest[@]}" &
        pids+=($!)
    fi
done

status=0
"$@" || status=$?
exit $status
