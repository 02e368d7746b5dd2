#!/usr/bin/env bash
# The built module as a user meets it, driven by lz3-check (a host on the official VST3
# interfaces that processes in real time on its own audio thread) against virtual LZ-3
# sources playing 997 Hz and 1499 Hz (a 1 kHz tone repeats every 441 samples and would
# hide a lost 10 ms packet).
#
#   lz3check_test.sh [--load] linux|windows|pipewire DIR SOURCE BUNDLE LZ3_CHECK [WINE_PREFIX|RECORDING_CHECK]
#
# Runs inside pulse_session.sh (linux: the Linux module; windows: the Windows module and
# lz3-check.exe under Wine, whose WASAPI reaches the same daemon through its PulseAudio
# driver), where the sources are pipe sources fed by SOURCE, the paced sine writer; or
# inside pipewire_session.sh (pipewire: the Linux module through pipewire-pulse), where
# SOURCE is graph_source, a source that PipeWire's graph clocks as it does a device.
# That source too breaks now and then when the machine is busy (a cycle of the graph
# goes by without its buffer), so on PipeWire an independent recorder of the same
# source (parec into RECORDING_CHECK) runs beside each run, and a run in which the
# recorder heard a break says nothing about the plug-in (see below).
#
# With --load every core is kept busy at normal priority while the lone device plays for
# longer, and the run ends there: the plug-in, its host's audio thread and the servers
# have the priorities they have on a desktop, and the sound must not break.
#
# A witness of the machine (LZ3_STALL_WITNESS, a real-time thread on each processor)
# runs beside every run, and each run that plays is judged by the break judge
# (LZ3_BREAK_JUDGE, see tests/support/break_judge.h): a break is the machine's only
# when a processor that the audio runs on (LZ3_AUDIO_CPUS, where the servers, the
# sources and lz3-check are pinned) stood still at that moment for longer than the
# reader held audio, and one such break per run at most. A run in which the recorder
# beside it heard the source break is inconclusive: it is played once more, and a
# second inconclusive run makes the test report itself skipped.
#
# What Wine forces, and how the Windows run differs:
# - Wine reads its device list once per process, so every step that needs a device that
#   appeared later starts a new lz3-check process, which the Linux run does as well.
# - A source that vanishes stays in that process's list and reopening it fails until it
#   returns: the plug-in shows "Cannot open LZ-3. Check input permission." where on
#   Linux it shows "Selected LZ-3 unavailable", and when the source returns (same name,
#   same id) the same process plays it again.
# - Ids differ per prefix: they are taken from what lz3-check lists, never written here.
set -euo pipefail
load=0
[ "${1:-}" != --load ] || { load=1; shift; }
[ $# -ge 5 ] || { echo "usage: lz3check_test.sh [--load] linux|windows|pipewire DIR SOURCE BUNDLE LZ3_CHECK [WINE_PREFIX|RECORDING_CHECK]" >&2; exit 2; }
platform=$1 source_program=$3 bundle=$4 tool=$5 sixth=${6:-}
e2e_dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"

# From how long after the first sound a run must play whole.
settle=0.25
case $platform in
    linux) e2e_tool=("${audio_pin[@]}" "$tool" --bundle "$bundle") ;;
    pipewire)
        [ -x "$sixth" ] || { echo "lz3check_test: pipewire needs the recording_check program" >&2; exit 2; }
        e2e_tool=("$e2e_scripts/beside_recorder.sh" lz3_a "$sixth" "$e2e_dir/recorder.txt" -- "${audio_pin[@]}" "$tool" --bundle "$bundle") ;;
    windows)
        prefix=$sixth
        [ -n "$prefix" ] || { echo "lz3check_test: windows needs the Wine prefix" >&2; exit 2; }
        e2e_under_wine "$prefix" "$tool" --bundle "$bundle"
        e2e_tool=("${e2e_wine_command[@]}")
        # WASAPI under Wine hands a new stream's buffer over in bursts at first, over
        # which the reader skips (counted): with every core busy, a skip 0.27 s after
        # the first sound with every witness on time; the instances test met them up to
        # 0.75 s after it.
        settle=1.0
        # Wine loses capture when a handover comes later than the plug-in's capture
        # buffer lasts (32 periods of 137 frames, 99 ms): seen after CPU 7 stood still
        # 101 ms, a counted skip and, 60 ms on, a jump in what Wine handed over.
        e2e_period_ms=99.4 ;;
    *) echo "lz3check_test: unknown platform $platform" >&2; exit 2 ;;
esac

background_pid=""
stop_everything() {
    if [ -n "$background_pid" ]; then
        kill -TERM "$background_pid" 2>/dev/null || true
        wait "$background_pid" 2>/dev/null || true
    fi
    e2e_stop
}
trap stop_everything EXIT
e2e_start_witness "$e2e_dir/witness.log"

# The two virtual devices: tone, and the source's gain (peaks: gain x 0.5 left, x 0.25 right).
a_hz=997 a_gain=1
b_hz=1499 b_gain=0.5
start_source=e2e_start_source
[ "$platform" != pipewire ] || start_source=e2e_start_graph_source
receiving="Receiving USB audio"
# Seconds of audio per run: enough to judge, short enough for the test budget; under
# load long enough for the busy cores to meet the capture and the host many times.
run_seconds=4
[ $load -eq 0 ] || run_seconds=15
# A run may take this much longer than its audio before it counts as hung (module load,
# Wine's start, the first device list, terminate).
allowed_extra=60

# play RUN SECONDS ARGS...: lz3-check plays ARGS for SECONDS as run RUN, keeping its
# timeline, and the judge judges its breaks (e2e_verdict). An inconclusive run is played
# once more; a second one counts towards a skipped test.
play() {
    local run=$1 seconds=$2 attempt
    shift 2
    for attempt in 1 2; do
        e2e_lz3check "$run" $((seconds + allowed_extra)) "$@" --seconds "$seconds" --settle "$settle" \
            --timeline "$e2e_dir/$run.timeline"
        local judged=()
        [ "$platform" != pipewire ] || judged=(--recorder "$e2e_dir/recorder.txt")
        if [ ! -f "$e2e_dir/$run.timeline" ]; then
            e2e_verdict=2
            echo "$run | no timeline"
            return
        fi
        e2e_judge "$run" "$e2e_dir/$run.timeline" "${judged[@]}"
        [ "$e2e_verdict" -eq 3 ] || return 0
        echo "$run | inconclusive (attempt $attempt of 2): the source broke, or the machine stood still at every break"
    done
}

# expect_audio RUN HZ GAIN: the run heard the source's tone whole: its frequency, its
# levels within 0.5 dB of the source's peaks, receiving at the end, and no break after
# settling (0.25 s of sound; 1 s under Wine) that fails the judge (e2e_judge: one the
# reader did not count).
# - The frequency may differ by the reader's speed trim, up to 0.3 %, which a run of a
#   few seconds averages to as much as 0.2 % while the reader settles; a wrong rate or
#   another device's tone is far further off. (lz3-check's own --tone verdict allows
#   1 Hz, so it is not asked for.)
# - The servers and the sources run at the real-time priority a desktop gives its audio;
#   a break the reader did not count is the plug-in's whatever the machine did.
expect_audio() {
    local run=$1 hz=$2 gain=$3 channel peak level frequency
    e2e_check "$run: lz3-check's run went through (exit 0, result ok)" \
        test "$e2e_status" -eq 0 -a "$(e2e_key "$run" result)" = ok
    for channel in left right; do
        peak=$(awk -v g="$gain" -v c="$channel" 'BEGIN { print g * (c == "left" ? 0.5 : 0.25) }')
        level=$(e2e_field "$run" $channel level)
        frequency=$(e2e_field "$run" $channel frequency)
        e2e_check "$run: $channel level $level dBFS within 0.5 dB of $(e2e_db "$peak")" \
            e2e_near "$level" "$(e2e_db "$peak")" 0.5
        e2e_check "$run: $channel frequency $frequency Hz within the trim's 0.3 % of $hz" \
            e2e_near "$frequency" "$hz" "$(awk -v f="$hz" 'BEGIN { print f * 0.003 + 0.5 }')"
    done
    if [ "$e2e_verdict" -eq 3 ]; then
        echo "SKIP $run: inconclusive twice"
        e2e_inconclusive=$((e2e_inconclusive + 1))
    else
        e2e_check "$run: the judge passed every break after settling (exit $e2e_verdict)" \
            test "$e2e_verdict" -eq 0
    fi
    e2e_check "$run: status '$receiving'" test "$(e2e_key "$run" status)" = "$receiving"
}

# expect_selected RUN ID: the selection and the saved chunk name ID.
expect_selected() {
    local run=$1 id=$2 chunk
    chunk=$(e2e_key "$run" chunk | tr 'A-F' 'a-f')
    e2e_check "$run: selected $id" test "$(e2e_key "$run" selected)" = "$id"
    e2e_check "$run: the saved chunk holds $id" test "$chunk" = "$(e2e_chunk_hex "$id")"
}

# The lone LZ-3: the plug-in selects it by itself once active and opens it. (Under Wine
# this first process also starts Wine's services, which would disturb the audio run.)
$start_source lz3_a "$source_program" $a_gain --frequency $a_hz
e2e_lz3check lone-list 60 --list
mapfile -t ids < <(e2e_device_ids lone-list)
e2e_check "lone-list: one device listed (${ids[*]:-none})" test ${#ids[@]} -eq 1
a_id=${ids[0]:-}
[ "$platform" = windows ] || e2e_check "lone-list: the id is the source's name" test "$a_id" = lz3_a
expect_selected lone-list "$a_id"
e2e_check "lone-list: status '$receiving'" test "$(e2e_key lone-list status)" = "$receiving"

# And plays it, with every core busy under --load.
[ $load -eq 0 ] || e2e_start_load
play lone $run_seconds
e2e_stop_load
expect_selected lone "$a_id"
expect_audio lone $a_hz $a_gain

# PipeWire, and the run under load: the lone device's audio is the question; the rest is
# the server's business, or tested without load.
if [ "$platform" = pipewire ] || [ $load -eq 1 ]; then
    e2e_result
    exit
fi

# A second LZ-3: two devices, none picked by the plug-in itself.
e2e_start_source lz3_b "$source_program" $b_gain --frequency $b_hz
e2e_lz3check two 60 --list
mapfile -t ids < <(e2e_device_ids two)
e2e_check "two: two devices listed (${ids[*]:-none})" test ${#ids[@]} -eq 2
e2e_check "two: the lone device's id is among them" test "${ids[0]:-}" = "$a_id" -o "${ids[1]:-}" = "$a_id"
b_id=${ids[0]:-}
[ "$b_id" != "$a_id" ] || b_id=${ids[1]:-}
[ "$platform" = windows ] || e2e_check "two: the second id is its source's name" test "$b_id" = lz3_b
e2e_check "two: nothing selected" test -z "$(e2e_key two selected)"
e2e_check "two: status 'Select an LZ-3'" test "$(e2e_key two status)" = "Select an LZ-3"

# The second device through a restored chunk, as a host loads a project.
play second $run_seconds --device "$b_id"
expect_selected second "$b_id"
expect_audio second $b_hz $b_gain

# Unplugging the streaming device mid-run, and plugging it in again: silence and the
# status that says why while it is gone, the same process plays it again once it is
# back, and the run ends on time (the worker's close of a vanished stream never hangs).
# lz3-check's progress line (stderr, once a second) shows the status as it goes.
# The run lasts 8 s: under Wine, whose threads other than the audio ones run at normal
# priority, the reopened device played again up to 5.1 s into a run unplugged at 2 s.
case $platform in
    linux) gone_status="Selected LZ-3 unavailable" ;;           # lz3_a is still listed
    windows) gone_status="Cannot open LZ-3. Check input permission." ;;  # still listed
esac
unplug_seconds=8
progress=$e2e_dir/unplug.err
unplug_allowed=$((unplug_seconds + allowed_extra))
unplug_started=$(date +%s.%N)
timeout --kill-after=10 $unplug_allowed "${e2e_tool[@]}" --device "$b_id" --seconds $unplug_seconds \
    >"$e2e_dir/unplug.raw" 2>"$progress" &
background_pid=$!

# progress_since LINE STATUS: a progress line after the first LINE lines shows STATUS.
progress_since() {
    tail -n +$(($1 + 1)) "$progress" | grep -q "status \"$2\"" && return 0
    kill -0 "$background_pid" 2>/dev/null || { echo "unplug: lz3-check ended before that"; return 2; }
    return 1
}
if e2e_wait_for "unplug: '$receiving' before the unplug" 60 progress_since 0 "$receiving"; then
    lines=$(wc -l <"$progress")
    e2e_stop_source lz3_b
    if e2e_wait_for "unplug: '$gone_status' once the device is gone" 20 progress_since "$lines" "$gone_status"; then
        e2e_pass "unplug: '$gone_status' once the device is gone"
    fi
    e2e_start_source lz3_b "$source_program" $b_gain --frequency $b_hz
fi
status=0
wait "$background_pid" || status=$?
background_pid=""
tr -d '\r' <"$e2e_dir/unplug.raw" >"$e2e_dir/unplug.out"
sed 's/^/unplug | /' "$e2e_dir/unplug.out"
sed 's/^/unplug stderr | /' "$progress" | tr -d '\r'
elapsed=$(awk -v a="$unplug_started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
echo "unplug | (lz3-check ran $elapsed s for $unplug_seconds s of audio, exit $status)"
e2e_check "unplug: lz3-check ended within $unplug_allowed s" test $status -ne 124 -a $status -ne 137
e2e_check "unplug: lz3-check's run went through (exit 0, result ok)" \
    test $status -eq 0 -a "$(e2e_key unplug result)" = ok
# The gap while the device was gone: long, and followed by sound again.
outage=$(awk -v end=$unplug_seconds '/^gap: left at / {
        at = $4; ms = $6; sub(/,$/, "", ms)
        if (ms >= 500) { n++; tail = end - at - ms / 1000 }
    } END { print n + 0, tail + 0 }' "$e2e_dir/unplug.out")
e2e_check "unplug: one long gap while the device was gone (${outage% *})" test "${outage% *}" -eq 1
e2e_check "unplug: sound again after it (the last ${outage#* } s of the run)" e2e_at_least "${outage#* }" 1
e2e_check "unplug: status '$receiving' at the end" test "$(e2e_key unplug status)" = "$receiving"
expect_selected unplug "$b_id"

e2e_result
