#!/usr/bin/env bash
# Runs a command where an ordinary user can get real-time scheduling through rtkit, as
# on a desktop: the system bus, polkitd and rtkit's daemon, started here as root. With
# --grant USER, a polkit rule lets USER (an existing user) have what rtkit hands out: no
# login session exists here to stand for a desktop's active seat. Everything started
# here is stopped by PID, and the rule removed, on exit.
#
#   rtkit_session.sh DIR [--grant USER] -- COMMAND [ARGS...]
#
# A system bus that this script did not start is used only when rtkit and polkit are
# already on it; the command then sees LZ3_RTKIT_BUS=foreign (else own), and what polkit
# decides there without the rule is not known. Exits 77 (skipped) when the session
# cannot be had: not root, or a foreign bus without rtkit.
set -euo pipefail

skip=77
usage="usage: $0 DIR [--grant USER] -- COMMAND..."
[ $# -ge 1 ] || { echo "rtkit_session: $usage" >&2; exit 2; }
dir=$(mkdir -p "$1" && cd "$1" && pwd)
shift
grant=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    case $1 in
        --grant) grant=$2; shift 2 ;;
        *) echo "rtkit_session: $usage" >&2; exit 2 ;;
    esac
done
if [ "${1:-}" != "--" ] || [ $# -lt 2 ]; then
    echo "rtkit_session: $usage" >&2
    exit 2
fi
shift

if [ "$(id -u)" -ne 0 ]; then
    echo "rtkit_session: skipped: starting the system bus, polkitd and rtkit needs root" >&2
    exit $skip
fi

socket=/run/dbus/system_bus_socket
pidfile=/run/dbus/pid
rule=/etc/polkit-1/rules.d/49-lz3input-rtkit-session.rules
bus_pid="" polkit_pid="" rtkit_pid="" rule_written=0

# Stops a process that is not this shell's child (the bus forks away): TERM, then a
# bounded wait for it to go.
stop_pid() {
    local pid=$1 i
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 200; i++)); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.05
    done
    echo "rtkit_session: process $pid did not end on TERM; killing it" >&2
    kill -KILL "$pid" 2>/dev/null || true
}

stop_all() {
    [ "$rule_written" -eq 0 ] || rm -f "$rule"
    stop_pid "$rtkit_pid"
    stop_pid "$polkit_pid"
    if [ -n "$bus_pid" ]; then
        stop_pid "$bus_pid"
        # The bus leaves its socket and PID file behind when it is killed.
        kill -0 "$bus_pid" 2>/dev/null || rm -f "$socket" "$pidfile"
    fi
}
trap stop_all EXIT

bus_call() {
    dbus-send --system --print-reply=literal --reply-timeout=2000 --dest=org.freedesktop.DBus \
        /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}" 2>/dev/null
}

# NameHasOwner, unlike a call to the name, never starts a service on demand.
has_owner() {
    [ "$(bus_call NameHasOwner "string:$1")" = "   boolean true" ]
}

# Waits (at most 30 s) until NAME is on the bus, as long as process PID lives.
wait_for_name() {
    local name=$1 pid=$2 log=$3 deadline=$((SECONDS + 30))
    until has_owner "$name"; do
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "rtkit_session: the owner of $name ended during start-up; its log:" >&2
            cat "$log" >&2 || true
            exit 1
        fi
        if [ $SECONDS -ge $deadline ]; then
            echo "rtkit_session: $name did not appear on the system bus within 30 s" >&2
            exit 1
        fi
        sleep 0.05
    done
}

if [ -S "$socket" ] && bus_call GetId >/dev/null; then
    if ! has_owner org.freedesktop.RealtimeKit1 || ! has_owner org.freedesktop.PolicyKit1; then
        echo "rtkit_session: skipped: a system bus runs that this session did not start, without rtkit and polkit on it" >&2
        exit $skip
    fi
    export LZ3_RTKIT_BUS=foreign
else
    if [ -f "$pidfile" ] && kill -0 "$(cat "$pidfile")" 2>/dev/null; then
        echo "rtkit_session: skipped: a system bus runs that this session did not start, and it does not answer" >&2
        exit $skip
    fi
    # A bus that died without cleaning up leaves its socket, and a PID file that stops a
    # new one.
    rm -f "$pidfile" "$socket"
    mkdir -p /run/dbus
    bus_pid=$(dbus-daemon --system --fork --print-pid)
    deadline=$((SECONDS + 30))
    until bus_call GetId >/dev/null; do
        if [ $SECONDS -ge $deadline ] || ! kill -0 "$bus_pid" 2>/dev/null; then
            echo "rtkit_session: the system bus did not answer within 30 s" >&2
            exit 1
        fi
        sleep 0.05
    done

    /usr/lib/polkit-1/polkitd --no-debug >"$dir/polkitd.log" 2>&1 &
    polkit_pid=$!
    wait_for_name org.freedesktop.PolicyKit1 "$polkit_pid" "$dir/polkitd.log"

    # No canary: on a machine whose processors other real-time tests keep busy, its
    # watchdog could take back what rtkit granted at any moment.
    # Its log goes through a pipe: the daemon sets its own RLIMIT_FSIZE to 0, so writing
    # to a file would end it.
    /usr/libexec/rtkit-daemon --stderr --no-canary > >(cat >"$dir/rtkit.log") 2>&1 &
    rtkit_pid=$!
    wait_for_name org.freedesktop.RealtimeKit1 "$rtkit_pid" "$dir/rtkit.log"
    export LZ3_RTKIT_BUS=own
fi

if [ -n "$grant" ]; then
    id -u "$grant" >/dev/null 2>&1 || { echo "rtkit_session: no user $grant" >&2; exit 1; }
    cat >"$rule" <<RULE
// Written by rtkit_session.sh for the length of one session.
polkit.addRule(function(action, subject) {
    if (action.id.indexOf("org.freedesktop.RealtimeKit1.") === 0 && subject.user === "$grant")
        return polkit.Result.YES;
});
RULE
    rule_written=1
    # polkitd reads a new rule when it sees the folder change; ask it, as USER, until it
    # grants the action.
    deadline=$((SECONDS + 30))
    until setpriv --reuid="$grant" --regid="$grant" --clear-groups -- \
        sh -c 'exec pkcheck --action-id org.freedesktop.RealtimeKit1.acquire-real-time --process $$' \
        >/dev/null 2>&1; do
        if [ $SECONDS -ge $deadline ]; then
            echo "rtkit_session: polkit did not grant $grant rtkit's action within 30 s" >&2
            exit 1
        fi
        sleep 0.1
    done
fi

status=0
"$@" || status=$?
exit $status
