#!/usr/bin/env bash
# A real run, for measuring (not a test): a private audio server with one virtual LZ-3
# playing a 997 Hz tone, and lz3-check running the built module in real time. Platforms:
#   linux     the Linux module on PulseAudio; the source is a pipe source fed by the
#             paced sine writer, its clock off by --ppm
#   wine      the Windows DLL under Wine on the same server (WASAPI through Wine's
#             PulseAudio driver)
#   pipewire  the Linux module on PipeWire (pipewire-pulse); the source is graph_source,
#             which PipeWire's graph clocks at a fixed quantum (--quantum), as it does a
#             device; it has no clock offset of its own
# Prints the gaps and discontinuities after the first 0.25 s of sound, each with what an
# independent witness saw of the machine at that moment (a real-time thread that logs
# every wake-up more than 20 ms late), what the reader did, its trim against the
# source's offset and what it held buffered. With --latency the source sends an impulse
# a second instead of the tone, and the latency by impulse (from the source handing it
# over to its leaving the plug-in) is printed over the run and per minute. With --load,
# N busy loops at normal priority run beside the host for the whole run. With
# --recorder (always on pipewire, whose graph lets a cycle go by without the source's
# buffer now and then when the machine is busy) an independent recorder of the same
# source (parec) runs beside the plug-in, and each break says whether the recorder
# heard it too.
#
#   bench/real_run.sh [--platform linux|wine|pipewire] [--rate HZ] [--block FRAMES]
#                     [--seconds S] [--ppm PPM] [--quantum FRAMES] [--load [N]]
#                     [--latency] [--recorder] [--wav] [--tree DIR] [--out DIR]
#
# Defaults: linux, 48000 Hz, 512 frames, 60 s, 0 ppm, quantum 256, no load (--load
# alone: one loop per core); the tree is build/linux or build/windows (built
# beforehand); the output folder is build/real_run/<platform>, which keeps lz3-check's
# report (report.txt), its progress (progress.txt), the source's impulse log, the
# witness's log (witness.log), the recorder's report (recorder.txt), the WAV file with
# --wav, and the Wine prefix.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
platform=linux rate=48000 block=512 seconds=60 ppm=0 quantum=256 load=0 latency=0 recorder=0 wav=0
tree="" out=""
usage() {
    sed -n '/^#   bench/,/^# Defaults/p' "$0" | sed 's/^# \{0,1\}//' >&2
    exit 2
}
while [ $# -gt 0 ]; do
    case $1 in
        --platform) platform=$2; shift 2 ;;
        --rate) rate=$2; shift 2 ;;
        --block) block=$2; shift 2 ;;
        --seconds) seconds=$2; shift 2 ;;
        --ppm) ppm=$2; shift 2 ;;
        --quantum) quantum=$2; shift 2 ;;
        --load)
            load=$(nproc)
            if [[ ${2:-} =~ ^[0-9]+$ ]]; then load=$2; shift; fi
            shift ;;
        --latency) latency=1; shift ;;
        --recorder) recorder=1; shift ;;
        --wav) wav=1; shift ;;
        --tree) tree=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *) usage ;;
    esac
done
case $platform in
    linux | pipewire) tree=${tree:-$root/build/linux}; check=("$tree/bundle/lz3-check") ;;
    wine) tree=${tree:-$root/build/windows}; check=("$tree/bundle/lz3-check.exe") ;;
    *) echo "real_run: --platform is linux, wine or pipewire" >&2; exit 2 ;;
esac
[ "$platform" != pipewire ] || recorder=1
if [ "$platform" = pipewire ] && [ "$ppm" != 0 ]; then
    echo "real_run: the graph-clocked source runs on the graph's clock, which is the host's: no --ppm on pipewire" >&2
    exit 2
fi
out=${out:-$root/build/real_run/$platform}
mkdir -p "$out"
out=$(cd "$out" && pwd)

native=$root/build/linux
writer=$native/tests/support/sine_writer
[ -x "$writer" ] || writer=$tree/tests/module/sine_writer
graph=$native/tests/support/graph_source
witness=$native/tests/support/stall_witness
recording_check=$native/tests/support/recording_check
needed=("${check[0]}" "$witness")
[ "$platform" = pipewire ] && needed+=("$graph") || needed+=("$writer")
[ "$recorder" = 0 ] || needed+=("$recording_check")
for program in "${needed[@]}"; do
    [ -x "$program" ] || { echo "real_run: $program is missing: build the tree first (scripts/build_tree.sh)" >&2; exit 1; }
done

prefix=$out/wine
if [ "$platform" = wine ]; then
    check=("$root/scripts/wine_run.sh" "$prefix" "${check[@]}")
    # Windows gives the capture thread and its audio engine the multimedia class
    # scheduler's priority; Wine cannot raise a thread's priority, so the whole Wine
    # process runs at real-time priority instead, as in the end-to-end tests.
    ! chrt -f 5 true 2>/dev/null || check=(chrt -f 5 "${check[@]}")
fi
pids=()
stop_all() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
    [ "$platform" != wine ] || "$root/scripts/wine_stop.sh" "$prefix"
}
trap stop_all EXIT

impulses=$out/impulses.log
rm -f "$impulses" "$out/witness.log" "$out/recorder.txt"
source_options=()
check_options=(--rate "$rate" --block "$block" --seconds "$seconds")
[ "$platform" = pipewire ] || source_options+=(--ppm "$ppm")
if [ "$latency" = 1 ]; then
    source_options+=(--impulses "$impulses")
    check_options+=(--impulses --impulse-log "$impulses")
else
    check_options+=(--tone 997)
fi
[ "$wav" = 0 ] || check_options+=(--wav "$out/output.wav")
if [ "$platform" = pipewire ]; then
    session=("$root/scripts/pipewire_session.sh" "$out/pipewire" --quantum "$quantum" --graph "$graph")
else
    session=("$root/scripts/pulse_session.sh" "$out/pulse" --writer "$writer")
fi
session+=(--source lz3_a "${source_options[@]}" --)
[ "$recorder" = 0 ] || session+=("$root/scripts/beside_recorder.sh" lz3_a "$recording_check" "$out/recorder.txt" --)

# The witness and the load run for the whole run, outside the audio session.
"$witness" "$out/witness.log" 20 &
pids+=($!)
if [ "$load" -gt 0 ]; then
    "$root/scripts/busy_loops.sh" "$load" &
    pids+=($!)
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
"${session[@]}" "${check[@]}" "${check_options[@]}" >"$out/report.txt" 2>"$out/progress.txt" || status=$?
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
stop_all
if [ "$status" -gt 1 ]; then
    echo "real_run: lz3-check ended with exit code $status:" >&2
    cat "$out/progress.txt" "$out/report.txt" >&2
    exit 1
fi

source_text="997 Hz"
[ "$latency" = 0 ] || source_text=impulses
if [ "$platform" = pipewire ]; then
    source_text="$source_text, graph-clocked at a quantum of $quantum"
else
    source_text="$source_text at $ppm ppm"
fi
echo "real run: $platform module, $rate Hz / $block frames, $seconds s, source $source_text, load $load busy loops"
echo "load (1, 5, 15 min): $load_before at the start, $load_after at the end"

# Every time is put on the monotonic clock that lz3-check reads: CLOCK_MONOTONIC
# natively, CLOCK_MONOTONIC_RAW (Wine's performance counter) under Wine; the witness
# logs both, the recorder's analysis CLOCK_MONOTONIC.
column=2
[ "$platform" = wine ] && column=3
reports=("$out/witness.log")
[ "$recorder" = 0 ] || reports+=("$out/recorder.txt")
reports+=("$out/report.txt")
awk -v latency="$latency" -v column="$column" '
    FILENAME ~ /witness.log$/ {
        if ($1 == "stall") { stall_at[++stalls] = $column / 1e9; stall_ms[stalls] = $4 / 1e6 }
        if ($1 == "end") witness_end = sprintf("%d wake-ups, the latest %.1f ms late%s", $2, $3 / 1e6,
                                               $4 == 1 ? "" : ", not at real-time priority")
        next
    }
    FILENAME ~ /recorder.txt$/ {
        if ($1 == "start:") recorder_start = $3 / 1e9
        if ($1 == "gap:" || $1 == "discontinuity:") { heard_at[++heard] = $4; heard_line[heard] = $0 }
        if ($1 == "left:" || $1 == "right:") recorder_line[$1] = $0
        next
    }
    /^(left|right): / {
        channel = $1; sub(":", "", channel)
        match($0, /gaps [0-9]+/); gaps[channel] = substr($0, RSTART + 5, RLENGTH - 5)
        match($0, /discontinuities [0-9]+/); disc[channel] = substr($0, RSTART + 16, RLENGTH - 16)
        match($0, /first sound [^,]+/); first[channel] = substr($0, RSTART + 12, RLENGTH - 12)
    }
    # With impulses the silence between them is no gap.
    /^(gap|discontinuity): / && !/settling/ && latency != 1 { breaks[++nbreaks] = $0; break_at[nbreaks] = $4 }
    /^host: / { match($0, /clock -?[0-9]+/); start = substr($0, RSTART + 6, RLENGTH - 6) / 1e9 }
    /^(status|reader|host|result|latency): / { line[$1] = $0 }
    function after(what, channel,    pattern) {
        pattern = "[0-9]+ " what " on the " channel
        if (!match(line["result:"], pattern)) return 0
        return substr(line["result:"], RSTART, RLENGTH) + 0
    }
    # What the witness saw around a break at T s of the run: a stall that overlaps the
    # half second before it (a stall drains the buffer before the gap shows) or the
    # 0.1 s after it.
    function witnessed(t,    clock, i, from, best) {
        clock = start + t
        best = ""
        for (i = 1; i <= stalls; ++i) {
            from = stall_at[i] - stall_ms[i] / 1000
            if (stall_at[i] >= clock - 0.5 && from <= clock + 0.1)
                best = best sprintf("%s%.1f ms late at %+.2f s", best == "" ? "" : "; ", stall_ms[i], stall_at[i] - clock)
        }
        return best == "" ? "the witness woke on time" : "witness: " best
    }
    # Whether the recorder heard a break at the same moment: the plug-in plays the
    # source its latency later, so the recorder'"'"'s break comes up to 0.3 s before, or
    # just after.
    function recorded(t,    i, at) {
        if (recorder_start == "") return ""
        for (i = 1; i <= heard; ++i) {
            at = recorder_start + heard_at[i] - start
            if (at >= t - 0.3 && at <= t + 0.1) return sprintf(", the recorder heard it too (at %.3f s)", at)
        }
        return ", the recorder heard no break then"
    }
    END {
        for (k = 1; k <= 2 && latency != 1; ++k) {
            c = k == 1 ? "left" : "right"
            printf "%s: first sound %s, gaps after settling %d (all %d), discontinuities after settling %d (all %d)\n",
                c, first[c], after("gaps?", c), gaps[c], after("discontinuit(y|ies)", c), disc[c]
        }
        for (i = 1; i <= nbreaks; ++i)
            printf "  %s: %s%s\n", breaks[i], witnessed(break_at[i]), recorded(break_at[i])
        printf "witness: %d stalls over 20 ms; %s\n", stalls, witness_end
        if (recorder_start != "" && latency != 1) {
            print "recorder " recorder_line["left:"]
            print "recorder " recorder_line["right:"]
        }
        print line["status:"]
        print line["reader:"]
        print line["host:"]
        if (latency != 1) print line["result:"]
    }' "${reports[@]}" |
    sed -E "s/(trim -?[0-9.]+ ppm)/\1 (source $( [ "$platform" = pipewire ] && echo "on the graph's clock" || echo "$ppm ppm"))/"

if [ "$latency" = 1 ]; then
    # lz3-check matched each impulse heard with the last one sent before it. A pipe
    # source first delivers what waited in its FIFO: there the first 2 s of sound are
    # left out.
    skip=2
    [ "$platform" != pipewire ] || skip=0
    awk -v skip="$skip" '
        /^impulse: .*latency/ {
            at = $3 + 0; ms = $NF == "ms" ? $(NF - 1) + 0 : 0
            if (count_all++ == 0) first = at
            if (at < first + skip) next
            sum += ms; count++
            if (count == 1 || ms < low) low = ms
            if (count == 1 || ms > high) high = ms
            m = int(at / 60)
            minutes = m + 1 > minutes ? m + 1 : minutes
            msum[m] += ms; mcount[m]++
            if (mcount[m] == 1 || ms < mlow[m]) mlow[m] = ms
            if (mcount[m] == 1 || ms > mhigh[m]) mhigh[m] = ms
        }
        END {
            if (count == 0) { print "latency by impulse: no impulse heard"; exit }
            printf "latency by impulse: %d impulses, mean %.1f ms, min %.1f ms, max %.1f ms\n", count, sum / count, low, high
            for (m = 0; m < minutes; ++m)
                if (mcount[m] > 0)
                    printf "  minute %d: %d impulses, mean %.1f ms, min %.1f ms, max %.1f ms\n", m + 1, mcount[m], msum[m] / mcount[m], mlow[m], mhigh[m]
        }' "$out/report.txt"
fi
