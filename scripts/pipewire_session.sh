#!/usr/bin/env bash
# Runs a command inside a private PipeWire session: pipewire, its session manager
# wireplumber and its PulseAudio server pipewire-pulse, on a private D-Bus session bus,
# with runtime folder and home under DIR, optionally with virtual LZ-3 sources (as
# lz3_sources.sh makes them: graph-clocked sources of the tests' own, or pipe sources
# fed by a paced sine writer through pipewire-pulse). Everything started here is
# stopped, by PID, on exit; the bus ends with dbus-run-session.
#
#   pipewire_session.sh DIR [--quantum FRAMES] [--graph PATH | --writer PATH]
#                       [--source NAME [SOURCE OPTIONS]]... -- COMMAND [ARGS...]
#
# --quantum fixes the graph's period (default, minimum and maximum quantum) to FRAMES
# and runs the graph at the LZ-3's 44100 Hz, so that nothing between the source and the
# plug-in resamples; without it PipeWire picks its own quantum and changes it as clients
# come and go, at its own 48000 Hz. The other
# options are those of lz3_sources.sh. The command sees PULSE_SERVER, XDG_RUNTIME_DIR
# and HOME pointing into DIR, and LZ3_PULSE_DIR=DIR.
#
# The three servers run with the scheduling a desktop gives them: each loads PipeWire's
# rt module from its packaged configuration, which moves its data thread to real-time
# priority (SCHED_FIFO 88) and raises its nice level where the system grants it. With
# LZ3_AUDIO_CPUS they run on the audio processors (audio_pin.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "pipewire_session: usage: $0 DIR [--writer PATH] [--source NAME [WRITER OPTIONS]]... -- COMMAND..." >&2; exit 2; }

# Without a session bus wireplumber ends, no stream is ever linked, and a recording
# client gets silence while everything looks fine: the session runs on a bus of its own.
if [ "${LZ3_PIPEWIRE_BUS:-}" != "$PPID" ]; then
    for program in pipewire wireplumber pipewire-pulse dbus-run-session pw-cli pactl; do
        command -v "$program" >/dev/null || { echo "pipewire_session: $program not found (run scripts/setup.sh)" >&2; exit 1; }
    done
    # The inner run is a new process; it knows itself by its parent, dbus-run-session.
    exec dbus-run-session -- bash -c 'LZ3_PIPEWIRE_BUS=$PPID exec "$0" "$@"' "$0" "$@"
fi

dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
source "$here/audio_pin.sh"
quantum=""
if [ "${1:-}" = --quantum ]; then
    [[ ${2:-} =~ ^[0-9]+$ ]] || { echo "pipewire_session: --quantum needs a number of frames" >&2; exit 2; }
    quantum=$2
    shift 2
fi

pids=()
runtime_dir=""
stop_all() {
    local i
    # Clients first, the graph last.
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        kill -TERM "${pids[$i]}" 2>/dev/null || true
        wait "${pids[$i]}" 2>/dev/null || true
    done
    [ -z "$runtime_dir" ] || rm -rf "$runtime_dir"
}
trap stop_all EXIT

# Both servers put their sockets in the runtime folder; a Unix socket path must fit in
# sockaddr_un (108 bytes) with "/pulse/native", so a deep DIR gets a short private
# folder instead.
runtime=$dir/run
if [ ${#runtime} -ge 86 ]; then
    runtime_dir=$(mktemp -d "${TMPDIR:-/tmp}/lz3pw.XXXXXX")
    runtime=$runtime_dir
fi
rm -rf "$dir/run" "$dir/home" "$dir"/*.fifo
mkdir -p "$runtime" "$dir/home"
chmod 700 "$runtime"
if [ -n "$quantum" ]; then
    # A graph whose quantum changes makes some sources stall; a fixed one is also what
    # a measurement wants.
    mkdir -p "$dir/home/.config/pipewire/pipewire.conf.d"
    cat >"$dir/home/.config/pipewire/pipewire.conf.d/lz3-quantum.conf" <<CONF
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
    default.clock.quantum = $quantum
    default.clock.min-quantum = $quantum
    default.clock.max-quantum = $quantum
}
CONF
fi
export XDG_RUNTIME_DIR=$runtime HOME=$dir/home PULSE_SERVER=unix:$runtime/pulse/native LZ3_PULSE_DIR=$dir
# The graph's fixed period, for the tests' judge (a stall longer than it loses a cycle).
[ -z "$quantum" ] || export LZ3_GRAPH_QUANTUM=$quantum
unset XDG_CONFIG_HOME XDG_STATE_HOME XDG_DATA_HOME PIPEWIRE_REMOTE

# wait_until WHAT PID COMMAND...: polls the command until it succeeds, while the
# process PID that should make it succeed is alive, for at most 30 s.
wait_until() {
    local what=$1 pid=$2 deadline=$((SECONDS + 30))
    shift 2
    until "$@" >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "pipewire_session: $what: the process ended; the logs:" >&2
            tail -n 20 "$dir"/*.log >&2 || true
            exit 1
        fi
        if [ $SECONDS -ge $deadline ]; then
            echo "pipewire_session: $what: not within 30 s" >&2
            exit 1
        fi
        sleep 0.05
    done
}
wireplumber_connected() {
    pw-cli ls Client | grep -q 'application.name = "WirePlumber"'
}

"${audio_pin[@]}" pipewire >"$dir/pipewire.log" 2>&1 &
pids+=($!)
wait_until "pipewire's socket" "${pids[0]}" test -S "$runtime/pipewire-0"
"${audio_pin[@]}" wireplumber >"$dir/wireplumber.log" 2>&1 &
pids+=($!)
"${audio_pin[@]}" pipewire-pulse >"$dir/pipewire-pulse.log" 2>&1 &
pids+=($!)
wait_until "wireplumber's connection" "${pids[1]}" wireplumber_connected
wait_until "pipewire-pulse's answer" "${pids[2]}" pactl info

status=0
"$here/lz3_sources.sh" "$@" || status=$?
exit $status
