#!/usr/bin/env bash
# The capture thread's real-time request through rtkit, for an ordinary user, against
# the real system bus, polkitd and rtkit-daemon (scripts/rtkit_session.sh, started here
# as root), with rtkit_thread_check run as the user lz3test (made if missing):
#   unreachable  no system bus at the address libdbus is given: the call fails quietly
#   refused      rtkit runs, but polkit has no rule for the user: refused, quietly
#   granted      with the rule: the thread runs real-time
#   capture      with the rule, lz3-check as the user plays a virtual LZ-3 on a private
#                PulseAudio daemon (scripts/pulse_session.sh): while it plays, its
#                real-time threads are exactly the capture thread and its own audio
#                thread, as a desktop host's would be
# Exits 77 (skipped) when the session cannot be had.
#
#   rtkit_test.sh CHECK_PROGRAM DIR LZ3_CHECK SINE_WRITER
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
user=lz3test
skip=77

# Inside a session: one case, as the user.
if [ "${1:-}" = "--case" ]; then
    name=$2 program=$3
    if [ "$name" = refused ] && [ "${LZ3_RTKIT_BUS:-}" = foreign ]; then
        echo "rtkit test: refused: left out on a system bus this test did not start (its polkit may grant)"
        exit 0
    fi
    exec setpriv --reuid="$user" --regid="$user" --clear-groups -- "$program" "$name"
fi

# Inside a session with a virtual LZ-3: lz3-check as the user, watched from outside.
# The capture thread gets its scheduling before its device starts and keeps it until
# lz3-check closes the device, so it shows for as long as the process plays.
if [ "${1:-}" = "--capture" ]; then
    bin=$2 out=$3
    setpriv --reuid="$user" --regid="$user" --clear-groups -- env HOME="$bin/home" XDG_RUNTIME_DIR="$bin/home" \
        "$bin/bundle/lz3-check" --seconds 5 --tone 997 >"$out/capture-report.txt" 2>"$out/capture-progress.txt" &
    pid=$!
    threads=""
    while kill -0 "$pid" 2>/dev/null; do
        if grep -qs "Receiving USB audio" "$out/capture-progress.txt"; then
            threads=$(ps -L -o cls=,comm= -p "$pid" || true)
            break
        fi
        sleep 0.05
    done
    status=0
    wait "$pid" || status=$?
    realtime=$(awk '$1 == "RR" || $1 == "FF" { $1 = ""; sub(/^ /, ""); print }' <<<"$threads" | sort | paste -sd, -)
    echo "capture: lz3-check's threads while it played: $(tr -s ' \n' ' ' <<<"${threads:-(it never played)}")(exit code $status)"
    if [ -z "$threads" ] || [ "$status" -gt 1 ] || [ "$realtime" != "lz3 capture,lz3-check audio" ]; then
        echo "FAIL: run as $user, lz3-check's real-time threads are not its capture and audio threads: ${realtime:-none}" >&2
        cat "$out/capture-progress.txt" "$out/capture-report.txt" >&2
        exit 1
    fi
    exit 0
fi

[ $# -eq 4 ] || { echo "usage: $0 CHECK_PROGRAM DIR LZ3_CHECK SINE_WRITER" >&2; exit 2; }
check=$1
dir=$(mkdir -p "$2" && cd "$2" && pwd)
lz3_check=$3
writer=$4

if [ "$(id -u)" -ne 0 ]; then
    echo "rtkit test: skipped: it starts the system bus, polkitd and rtkit, which needs root"
    exit $skip
fi

# The machine has one system bus: one run at a time, whichever build tree it comes from.
exec 9>/run/lock/lz3input-rtkit-test.lock
flock -w 600 9 || { echo "rtkit test: another run held the lock for 600 s" >&2; exit 1; }

if ! id -u "$user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi

# The user runs a copy in a folder it can reach, wherever the build tree is.
bin=$(mktemp -d "${TMPDIR:-/tmp}/lz3-rtkit.XXXXXX")
trap 'rm -rf "$bin"' EXIT
chmod 755 "$bin"
install -m 755 "$check" "$bin/rtkit_thread_check"
program=$bin/rtkit_thread_check
# lz3-check finds the module in the bundle beside it.
cp -r "$(dirname "$lz3_check")" "$bin/bundle"
chmod -R a+rX "$bin/bundle"
install -d -m 700 -o "$user" "$bin/home"

echo "== unreachable: no system bus"
DBUS_SYSTEM_BUS_ADDRESS=unix:path=$dir/no-bus-here "$0" --case unreachable "$program"

echo "== refused: rtkit without a polkit rule for $user"
status=0
"$here/../../scripts/rtkit_session.sh" "$dir/refused" -- "$0" --case refused "$program" || status=$?
[ "$status" -eq 0 ] || exit "$status"

echo "== granted: rtkit with a polkit rule for $user"
"$here/../../scripts/rtkit_session.sh" "$dir/granted" --grant "$user" -- "$0" --case granted "$program"

echo "== capture: lz3-check as $user on a virtual LZ-3, with the rule"
"$here/../../scripts/rtkit_session.sh" "$dir/capture" --grant "$user" -- \
    "$here/../../scripts/pulse_session.sh" "$dir/capture/pulse" --writer "$writer" --source lz3_a -- \
    "$0" --capture "$bin" "$dir/capture"
