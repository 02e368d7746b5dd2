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
# (the sine_writer program).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "pulse_session: usage: $0 DIR [--writer PATH] [--source NAME [WRITER OPTIONS]]... -- COMMAND..." >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
writer="" sources=() writer_args=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --writer) writer=$2; shift 2 ;;
        --source) sources+=("$2"); writer_args+=(""); shift 2 ;;
        --gain | --frequency | --ppm | --impulses)
            [ ${#sources[@]} -gt 0 ] && [ $# -ge 2 ] || { echo "pulse_session: $1 needs a --source before it and a value" >&2; exit 2; }
            last=$((${#sources[@]} - 1))
            # Unit separators keep values with spaces whole.
            writer_args[$last]+=$1$'\x1f'$2$'\x1f'
            shift 2 ;;
        *) echo "pulse_session: unknown option $1" >&2; exit 2 ;;
    esac
done
[ "${1:-}" = "--" ] && shift
[ $# -ge 1 ] || { echo "pulse_session: no command given" >&2; exit 2; }
if [ ${#sources[@]} -gt 0 ] && [ ! -x "$writer" ]; then
    echo "pulse_session: --source needs --writer with the sine_writer program" >&2
    exit 2
fi

pids=()
daemon_pid=""
socket_dir=""
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    if [ -n "$daemon_pid" ]; then
        # A test may leave the daemon stopped (SIGSTOP); it must run to act on TERM.
        kill -CONT "$daemon_pid" 2>/dev/null || true
        kill -TERM "$daemon_pid" 2>/dev/null || true
    fi
    for pid in "${pids[@]}" $daemon_pid; do
        wait "$pid" 2>/dev/null || true
    done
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

pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n -F "$dir/pa.pa" \
    --use-pid-file=false --realtime=false --high-priority=false \
    --log-target="file:$dir/pa.log" &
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

for i in "${!sources[@]}"; do
    name=${sources[$i]}
    gain=1 options=()
    IFS=$'\x1f' read -r -a options <<<"${writer_args[$i]}" || true
    rest=()
    for ((j = 0; j + 1 < ${#options[@]}; j += 2)); do
        if [ "${options[$j]}" = --gain ]; then
            gain=${options[$j + 1]}
        else
            rest+=("${options[$j]}" "${options[$j + 1]}")
        fi
    done
    "$here/pulse_source.sh" load "$name" >/dev/null
    "$writer" "$dir/$name.fifo" "$gain" "${rest[@]}" &
    pids+=($!)
done

status=0
"$@" || status=$?
exit $status
