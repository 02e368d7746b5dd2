#!/usr/bin/env bash
# Several instances of the built module on one virtual LZ-3 in one process, as a user
# puts the plug-in on several tracks: two and eight instances, on an audio thread each
# and all on one, played in real time by instances_host (each must play the 997 Hz tone
# whole and terminate promptly), and one run whose device is removed midway (each must
# fall silent with the status that says why, and nothing may hang).
#
#   instances_test.sh linux|windows DIR SINE_WRITER BUNDLE INSTANCES_HOST [WINE_PREFIX]
#
# Runs inside pulse_session.sh: natively with the Linux module, or the Windows module and
# instances_host.exe under Wine (WASAPI through Wine's PulseAudio driver). A witness of
# the machine (LZ3_STALL_WITNESS, a real-time thread on each processor) runs beside the
# host when given; instances_host shows each instance's breaks as the break judge sees
# them against it, counting the stalls of the audio processors only (LZ3_AUDIO_CPUS,
# where the server, the source and the host are pinned), and fails a break the reader
# did not count as an underrun or a skip, as every end-to-end test does (e2e_lib.sh's
# e2e_judge; LZ3_E2E_BREAKS=judged for the judge's verdict on every break, as
# bench/instances_run.sh measures).
set -euo pipefail
[ $# -ge 5 ] || { echo "usage: instances_test.sh linux|windows DIR SINE_WRITER BUNDLE INSTANCES_HOST [WINE_PREFIX]" >&2; exit 2; }
platform=$1 writer=$3 bundle=$4 host=$5 prefix=${6:-}
e2e_dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"

# From how long after the first sound the instances must play whole.
settle=0.25
case $platform in
    linux)
        host_command=("${audio_pin[@]}" "$host")
        gone_status="Waiting for LZ-3" ;;
    windows)
        [ -n "$prefix" ] || { echo "instances_test: windows needs the Wine prefix" >&2; exit 2; }
        e2e_under_wine "$prefix" "$host"
        host_command=("${e2e_wine_command[@]}")
        # WASAPI under Wine hands a new stream's buffer over in bursts at first, over which
        # the reader skips: with eight streams opening, skips and gaps were seen up to
        # 0.75 s after an instance's first sound, with every witness on time.
        settle=1.0
        # Wine keeps a vanished device listed until the process ends.
        gone_status="Cannot open LZ-3. Check input permission." ;;
    *) echo "instances_test: unknown platform $platform" >&2; exit 2 ;;
esac

host_pid=""
stop_everything() {
    if [ -n "$host_pid" ]; then
        kill -TERM "$host_pid" 2>/dev/null || true
        wait "$host_pid" 2>/dev/null || true
    fi
    e2e_stop
}
trap stop_everything EXIT
witness=$e2e_dir/witness.log
e2e_start_witness "$witness"

tone=997
# Seconds of audio per run, and how much longer a run may take before it counts as hung
# (Wine's start, the first device list, eight streams opening, terminate).
seconds=5
allowed=$((seconds + 60))

# run_host NAME ARGS...: runs instances_host with ARGS in the background, its output in
# NAME.out; host_pid is its PID.
run_host() {
    local name=$1
    shift
    timeout --kill-after=10 $allowed "${host_command[@]}" "$bundle" "$@" --settle $settle --witness "$witness" \
        --cpus "${LZ3_AUDIO_CPUS:-0-$(($(nproc --all) - 1))}" --breaks "${LZ3_E2E_BREAKS:-counted}" \
        >"$e2e_dir/$name.raw" 2>"$e2e_dir/$name.err" &
    host_pid=$!
}

# finish_host NAME [LAST]: waits for the run, shows its output and judges its exit. A
# run the machine spoiled (exit 3: a stall of its own at every break beyond the one
# excused) returns 3 unless LAST is given, when it counts as inconclusive twice.
finish_host() {
    local name=$1 last=${2:-} status=0
    wait "$host_pid" || status=$?
    host_pid=""
    tr -d '\r' <"$e2e_dir/$name.raw" >"$e2e_dir/$name.out"
    sed "s/^/$name | /" "$e2e_dir/$name.out"
    [ ! -s "$e2e_dir/$name.err" ] || sed "s/^/$name stderr | /" "$e2e_dir/$name.err" | tr -d '\r'
    e2e_check "$name: ended within $allowed s" test $status -ne 124 -a $status -ne 137
    if [ $status -eq 3 ] && [ -z "$last" ]; then
        echo "$name | inconclusive (attempt 1 of 2): played once more"
        return 3
    elif [ $status -eq 3 ]; then
        echo "SKIP $name: inconclusive"
        e2e_inconclusive=$((e2e_inconclusive + 1))
        return 0
    fi
    e2e_check "$name: every instance played and terminated as it should (exit $status)" test $status -eq 0
}

# play_host NAME ARGS...: a run, played once more if the machine spoiled it.
play_host() {
    local name=$1
    shift
    run_host "$name" "$@"
    finish_host "$name" && return 0
    run_host "$name" "$@"
    finish_host "$name" last
}

# announced NAME: the run has printed its unplug line (2: it ended before that).
announced() {
    grep -q '^unplug: now' "$e2e_dir/$1.raw" && return 0
    kill -0 "$host_pid" 2>/dev/null || return 2
    return 1
}

e2e_start_source lz3_a "$writer" 1 --frequency $tone

# Wine's first process in the prefix also starts Wine's own services, which would disturb
# the first audio run: a run that only prints its usage starts them.
if [ "$platform" = windows ]; then
    status=0
    "${host_command[@]}" >/dev/null 2>&1 || status=$?
    e2e_check "instances_host without arguments answers with its usage (exit $status)" test $status -eq 2
fi

play_host two-threads 2 threads $seconds $tone
play_host eight-threads 8 threads $seconds $tone
play_host eight-round-robin 8 round-robin $seconds $tone

# Three seconds with the device, then without for five. Under Wine the eight streams
# went silent as late as 2.5 s after the run announced its unplug (the host's main
# thread, which announces it, runs at normal priority beside the audio threads).
run_host unplug 8 round-robin 8 $tone --unplug-at 3 --gone "$gone_status"
if e2e_wait_for "unplug: the run reached its unplug" $allowed announced unplug; then
    e2e_stop_source lz3_a
fi
finish_host unplug last

e2e_result
