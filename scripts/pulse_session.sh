#!/usr/bin/env bash
# Runs a command inside a private PulseAudio session: a daemon without hardware whose
# socket, runtime folder and home live under DIR, optionally with virtual LZ-3 sources
# fed by a paced sine writer. Everything started here is stopped, by PID, on exit.
#
#   pulse_session.sh DIR [--writer PATH] [--source NAME [WRITER OPTIONS]]... -- COMMAND [ARGS...]
#
# Writer options after a --source apply to its writer: --gain G, --frequency HZ,
# --ppm PPM, --impulses LOG (see sine_writer.cpp).
#
# The command sees PULSE_SERVER, XDG_RUNTIME_DIR and HOME pointing into DIR, and
# LZ3_PULSE_DIR=DIR (the daemon's PID is in DIR/pulse.pid). --source needs --writer
# (the sine_writer program); lz3_sources.sh loads the sources and runs their writers. A
# command that starts a daemon of its own in the session (pulse_daemon.sh DIR) stops it
# itself.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# LZ3_AUDIO_CPUS=auto becomes the list here, for everything the session runs.
source "$here/audio_pin.sh"
[ $# -ge 1 ] || { echo "pulse_session: usage: $0 DIR [--writer PATH] [--source NAME [WRITER OPTIONS]]... -- COMMAND..." >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
daemon_pid=""
socket_dir=""
stop_all() {
    if [ -n "$daemon_pid" ]; then
        # A test may leave the daemon stopped (SIGSTOP); it must run to act on TERM.
        kill -CONT "$daemon_pid" 2>/dev/null || true
        kill -TERM "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    [ -z "$socket_dir" ] || rm -rf "$socket_dir"
}
trap stop_all EXIT

# A Unix socket path must fit in sockaddr_un (108 bytes); a deep DIR gets a short
# private folder for the socket alone.
socket=$dir/pulse.sock
if [ ${#socket} -ge 100 ]; then
    socket_dir=$(mktemp -d "${TMPDIR:-/tmp}/lz3pa.XXXXXX")
    socket=$socket_dir/pulse.sock
fi

rm -rf "$dir/run" "$dir/home" "$socket" "$dir"/*.fifo
mkdir -p "$dir/run" "$dir/home"
chmod 700 "$dir/run"
export XDG_RUNTIME_DIR=$dir/run HOME=$dir/home PULSE_SERVER=unix:$socket LZ3_PULSE_DIR=$dir
cat >"$dir/pa.pa" <<PA
load-module module-native-protocol-unix socket=$socket auth-anonymous=1
load-module module-null-sink sink_name=nullsink sink_properties=device.description=NullOut
PA

"$here/pulse_daemon.sh" "$dir" &
daemon_pid=$!
echo "$daemon_pid" >"$dir/pulse.pid"

# The daemon is ready once a client gets an answer on its socket.
deadline=$((SECONDS + 30))
until pactl info >/dev/null 2>&1; do
    if ! kill -0 "$daemon_pid" 2>/dev/null; then
        echo "pulse_session: the daemon ended during start-up; its log:" >&2
        cat "$dir/pa.log" >&2 || true
        exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
        echo "pulse_session: the daemon did not answer within 30 s" >&2
        exit 1
    fi
    sleep 0.05
done

status=0
"$here/lz3_sources.sh" "$@" || status=$?
exit $status
