# Helpers for the end-to-end test scripts, which source this file and run inside
# scripts/pulse_session.sh or scripts/pipewire_session.sh (LZ3_PULSE_DIR is set).
# A sourcing script calls e2e_stop from its EXIT trap: it stops every source, writer,
# load and witness started here.

e2e_scripts=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../scripts" && pwd)
# audio_pin: the prefix that runs a program on the audio processors (LZ3_AUDIO_CPUS).
source "$e2e_scripts/audio_pin.sh"
e2e_failures=0
declare -A e2e_writer_pids=()
e2e_load_pid=""

e2e_fail() {
    echo "FAIL $*"
    e2e_failures=$((e2e_failures + 1))
}

e2e_pass() {
    echo "PASS $*"
}

# e2e_check TEXT COMMAND...: passes when the command succeeds.
e2e_check() {
    local text=$1
    shift
    if "$@"; then e2e_pass "$text"; else e2e_fail "$text"; fi
}

# e2e_under_wine PREFIX PROGRAM [ARGS...]: sets the array e2e_wine_command to run
# PROGRAM under Wine in PREFIX, on the audio processors, with real-time priority for
# the threads Windows would give it to and no other (scripts/wine_audio_run.sh).
e2e_under_wine() {
    local prefix=$1
    shift
    e2e_wine_command=("${audio_pin[@]}" "$e2e_scripts/wine_audio_run.sh" "$prefix" "$@")
}

# e2e_start_source NAME WRITER [WRITER OPTIONS...]: adds a virtual LZ-3 named NAME, fed
# by the sine writer with the given options (GAIN, --frequency HZ, ...). The writer is
# the device's clock (it runs at real-time priority where the system allows it).
e2e_start_source() {
    local name=$1 writer=$2
    shift 2
    "$e2e_scripts/pulse_source.sh" load "$name" >/dev/null
    "${audio_pin[@]}" "$writer" "$LZ3_PULSE_DIR/$name.fifo" "$@" &
    e2e_writer_pids[$name]=$!
}

# e2e_start_graph_source NAME PROGRAM [OPTIONS...]: adds a virtual LZ-3 named NAME on
# PipeWire that the graph clocks (the graph_source program, options as its own) and
# waits until the server lists it.
e2e_start_graph_source() {
    local name=$1 program=$2
    shift 2
    "${audio_pin[@]}" "$program" "$name" "$@" &
    e2e_writer_pids[$name]=$!
    "$e2e_scripts/pulse_source.sh" wait "$name" "$!"
}

# e2e_start_load: keeps every core busy at normal priority until e2e_stop_load.
e2e_start_load() {
    "$e2e_scripts/busy_loops.sh" &
    e2e_load_pid=$!
}

e2e_stop_load() {
    [ -n "$e2e_load_pid" ] || return 0
    kill -TERM "$e2e_load_pid" 2>/dev/null || true
    wait "$e2e_load_pid" 2>/dev/null || true
    e2e_load_pid=""
}

# e2e_stop_source NAME: removes the source, as unplugging the device would, and stops
# its writer (which would also end by itself once its FIFO has no reader).
e2e_stop_source() {
    local name=$1
    "$e2e_scripts/pulse_source.sh" unload "$name"
    e2e_stop_writer "$name"
}

e2e_stop_writer() {
    local pid=${e2e_writer_pids[$1]:-}
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    unset "e2e_writer_pids[$1]"
}

# e2e_start_witness LOG: a witness of the machine's stalls (LZ3_STALL_WITNESS, a
# real-time thread on each processor, when the test is given one) logs to LOG every
# wake-up more than 5 ms late until e2e_stop; without one LOG stays absent. (The
# reader may hold less than 20 ms: a stall longer than that must be on record.)
e2e_witness_pid=""
e2e_witness_log=""
e2e_start_witness() {
    e2e_witness_log=$1
    rm -f "$1"
    [ -x "${LZ3_STALL_WITNESS:-}" ] || return 0
    "$LZ3_STALL_WITNESS" "$1" 5 &
    e2e_witness_pid=$!
}

# e2e_judge NAME TIMELINE [--recorder REPORT]: the break judge's verdict on a run
# (LZ3_BREAK_JUDGE, tests/support/break_judge) against the witness's log, with the
# stalls of the audio processors only; its lines shown as NAME's. Sets e2e_verdict to
# its exit code: 0 pass, 1 a failing break, 3 inconclusive (the source broke). What
# fails is a break the reader did not count (break_judge --counted: a counted one is
# a figure on this shared machine); LZ3_E2E_BREAKS=judged fails every break the
# machine does not explain, for measuring (bench/instances_run.sh). A stall longer
# than what the audio system buffers for the plug-in's stream (e2e_period_ms) may
# excuse one uncounted break: the system then loses capture. In a PipeWire session
# with a fixed quantum (LZ3_GRAPH_QUANTUM) that is the quantum: the graph loses a
# cycle of the stream; a test may set its own after sourcing this.
e2e_breaks_rule=()
[ "${LZ3_E2E_BREAKS:-counted}" = judged ] || e2e_breaks_rule=(--counted)
e2e_period_ms=""
[ -z "${LZ3_GRAPH_QUANTUM:-}" ] || e2e_period_ms=$(awk -v q="$LZ3_GRAPH_QUANTUM" 'BEGIN { print q / 44.1 }')
e2e_judge() {
    local name=$1 timeline=$2
    shift 2
    e2e_verdict=0
    local rule=("${e2e_breaks_rule[@]}")
    [ ${#rule[@]} -eq 0 ] || [ -z "$e2e_period_ms" ] || rule+=(--period-ms "$e2e_period_ms")
    "${LZ3_BREAK_JUDGE:?the test sets LZ3_BREAK_JUDGE to the break_judge program}" "$timeline" \
        --witness "$e2e_witness_log" --cpus "${LZ3_AUDIO_CPUS:-0-$(($(nproc --all) - 1))}" "$@" \
        "${rule[@]}" >"$timeline.judge" 2>&1 || e2e_verdict=$?
    sed "s/^/$name | /" "$timeline.judge"
}

e2e_stop() {
    local name
    for name in "${!e2e_writer_pids[@]}"; do
        e2e_stop_writer "$name"
    done
    e2e_stop_load
    if [ -n "$e2e_witness_pid" ]; then
        kill -TERM "$e2e_witness_pid" 2>/dev/null || true
        wait "$e2e_witness_pid" 2>/dev/null || true
        e2e_witness_pid=""
    fi
}

# e2e_wait_for DESCRIPTION SECONDS COMMAND...: polls until the command succeeds; fails
# the test when it does not within SECONDS, or at once when the command answers 2
# (it never will).
e2e_wait_for() {
    local text=$1 deadline=$((SECONDS + $2)) status
    shift 2
    for (( ; ; )); do
        status=0
        "$@" || status=$?
        [ $status -ne 0 ] || return 0
        if [ $status -eq 2 ] || [ $SECONDS -ge $deadline ]; then
            e2e_fail "$text: not within $2 s"
            return 1
        fi
        sleep 0.05
    done
}

# e2e_chunk_hex ID: the plug-in's state chunk selecting device ID, as lowercase hex,
# from the host code's one builder (tests/support/chunk_hex, named by LZ3_CHUNK_HEX).
e2e_chunk_hex() {
    "${LZ3_CHUNK_HEX:?the test sets LZ3_CHUNK_HEX to the chunk_hex program}" "$1"
}

# e2e_db LEVEL: a peak level (0..1) in dBFS, two decimals.
e2e_db() {
    awk -v x="$1" 'BEGIN { printf "%.2f", 20 * log(x) / log(10) }'
}

# e2e_near A B TOLERANCE: whether two numbers differ by at most TOLERANCE.
e2e_near() {
    awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { d = a - b; if (d < 0) d = -d; exit !(a != "" && d <= t) }'
}

# e2e_at_least A B: whether the number A is at least B.
e2e_at_least() {
    awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a + 0 >= b + 0) }'
}

# e2e_result: the summary line; the exit status says whether every check passed (0),
# one failed (1), or none failed but a run stayed inconclusive twice (77, which CTest
# reports as skipped: such a test said nothing about the plug-in).
e2e_inconclusive=0
e2e_result() {
    if [ $e2e_failures -ne 0 ]; then
        echo "e2e: $e2e_failures check(s) failed"
        return 1
    elif [ $e2e_inconclusive -ne 0 ]; then
        echo "e2e: SKIPPED: $e2e_inconclusive run(s) inconclusive twice (the source itself broke, or the machine stood still at every break)"
        return 77
    else
        echo "e2e: all checks passed"
    fi
}

# e2e_lz3check NAME SECONDS_ALLOWED ARGS...: runs lz3-check (the command in the array
# e2e_tool) with ARGS, for at most SECONDS_ALLOWED (a hang is a failure, not a wait
# for ever). Keeps its standard output in $e2e_dir/NAME.out (without the CRs that
# Windows programs write) and its errors in NAME.err, shows the output, and sets
# e2e_status (the exit code) and e2e_elapsed (seconds, wall clock).
e2e_lz3check() {
    local name=$1 allowed=$2 started
    shift 2
    started=$(date +%s.%N)
    e2e_status=0
    timeout --kill-after=10 "$allowed" "${e2e_tool[@]}" "$@" --quiet \
        >"$e2e_dir/$name.raw" 2>"$e2e_dir/$name.err" || e2e_status=$?
    e2e_elapsed=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    tr -d '\r' <"$e2e_dir/$name.raw" >"$e2e_dir/$name.out"
    sed "s/^/$name | /" "$e2e_dir/$name.out"
    echo "$name | (lz3-check $*: exit $e2e_status after $e2e_elapsed s)"
    if [ "$e2e_status" -eq 124 ] || [ "$e2e_status" -eq 137 ]; then
        e2e_fail "$name: lz3-check did not end within $allowed s"
    fi
    if [ -s "$e2e_dir/$name.err" ]; then
        sed "s/^/$name stderr | /" "$e2e_dir/$name.err" | tr -d '\r'
    fi
}

# e2e_key NAME KEY: the value of the first "KEY: value" line of lz3-check run NAME.
e2e_key() {
    sed -n "s/^$2: //p" "$e2e_dir/$1.out" | head -n 1
}

# e2e_field NAME CHANNEL FIELD: one number of the channel's line ("level", "frequency",
# "first sound", "gaps", "discontinuities").
e2e_field() {
    e2e_key "$1" "$2" | tr ',' '\n' | sed -n "s/^ *$3 \([-+0-9.a-z]*\).*/\1/p"
}

# e2e_device_ids NAME: the ids of the devices run NAME listed, one a line, in list order.
e2e_device_ids() {
    sed -n 's/^device: [0-9]*\/[0-9]* \([^ ]*\) .*/\1/p' "$e2e_dir/$1.out"
}
