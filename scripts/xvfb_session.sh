#!/usr/bin/env bash
# Runs a command against a private virtual X server (Xvfb, with Mesa's software OpenGL)
# on a display number that was free, so that several sessions can run side by side.
# The server is stopped, by PID, on exit.
#
#   xvfb_session.sh DIR -- COMMAND [ARGS...]
#
# The command sees DISPLAY set to the server, and LZ3_XVFB_DIR=DIR.
set -euo pipefail

[ $# -ge 3 ] && [ "$2" = "--" ] || { echo "xvfb_session: usage: $0 DIR -- COMMAND [ARGS...]" >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift 2

server_pid=""
stop_server() {
    if [ -n "$server_pid" ]; then
        kill -TERM "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
}
trap stop_server EXIT

# Xvfb picks a free display itself and writes its number to the descriptor once it
# accepts connections. Without -noreset it would reset whenever its last client left,
# refusing connections meanwhile.
rm -f "$dir/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
server_pid=$!

deadline=$((SECONDS + 30))
until [ -s "$dir/display" ] && grep -q '^[0-9][0-9]*$' "$dir/display"; do
    if ! kill -0 "$server_pid" 2>/dev/null; then
        echo "xvfb_session: Xvfb ended during start-up; its log:" >&2
        cat "$dir/xvfb.log" >&2 || true
        exit 1
    fi
    if [ $SECONDS -ge $deadline ]; then
        echo "xvfb_session: Xvfb gave no display within 30 s" >&2
        exit 1
    fi
    sleep 0.05
done
export DISPLAY=":$(cat "$dir/display")" LZ3_XVFB_DIR=$dir

status=0
"$@" || status=$?
exit $status
