#!/usr/bin/env bash
# A real run, for measuring (not a test): a private PulseAudio daemon with one virtual
# LZ-3 fed a 997 Hz tone by the paced sine writer, its clock off by a chosen number of
# ppm, and lz3-check running the built module in real time, natively or the Windows
# DLL under Wine (WASAPI through Wine's PulseAudio driver). Prints the gaps and
# discontinuities after the first 0.25 s of sound, what the reader did, its trim
# against the source's offset, and its latency. With --latency the writer sends an
# impulse a second instead of the tone, and the latency from the writer to the
# plug-in's output is measured on each, over the run and per minute.
#
#   bench/real_run.sh [--platform linux|wine] [--rate HZ] [--block FRAMES] [--seconds S]
#                     [--ppm PPM] [--latency] [--wav] [--tree DIR] [--out DIR]
#
# Defaults: linux, 48000 Hz, 512 frames, 60 s, 0 ppm; the tree is build/linux or
# build/windows (built beforehand); the output folder is build/real_run/<platform>,
# which keeps lz3-check's report (report.txt), its progress (progress.txt), the
# writer's impulse log, the WAV file with --wav, and the Wine prefix.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
platform=linux rate=48000 block=512 seconds=60 ppm=0 latency=0 wav=0 tree="" out=""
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
        --latency) latency=1; shift ;;
        --wav) wav=1; shift ;;
        --tree) tree=$2; shift 2 ;;
        --out) out=$2; shift 2 ;;
        *) usage ;;
    esac
done
case $platform in
    linux) tree=${tree:-$root/build/linux}; check=("$tree/bundle/lz3-check") ;;
    wine) tree=${tree:-$root/build/windows}; check=("$tree/bundle/lz3-check.exe") ;;
    *) echo "real_run: --platform is linux or wine" >&2; exit 2 ;;
esac
out=${out:-$root/build/real_run/$platform}
mkdir -p "$out"
out=$(cd "$out" && pwd)

writer=$root/build/linux/tests/support/sine_writer
[ -x "$writer" ] || writer=$tree/tests/module/sine_writer
for program in "${check[0]}" "$writer"; do
    [ -x "$program" ] || { echo "real_run: $program is missing: build the tree first (scripts/build_tree.sh)" >&2; exit 1; }
done
if [ "$platform" = wine ]; then
    prefix=$out/wine
    check=("$root/scripts/wine_run.sh" "$prefix" "${check[@]}")
    trap '"$root/scripts/wine_stop.sh" "$prefix"' EXIT
fi

source_options=(--ppm "$ppm")
check_options=(--rate "$rate" --block "$block" --seconds "$seconds")
impulses=$out/impulses.log
rm -f "$impulses"
if [ "$latency" = 1 ]; then
    source_options+=(--impulses "$impulses")
    check_options+=(--impulses)
else
    check_options+=(--tone 997)
fi
[ "$wav" = 0 ] || check_options+=(--wav "$out/output.wav")

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
status=0
"$root/scripts/pulse_session.sh" "$out/pulse" --writer "$writer" --source lz3_a "${source_options[@]}" -- \
    "${check[@]}" "${check_options[@]}" >"$out/report.txt" 2>"$out/progress.txt" || status=$?
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
if [ "$status" -gt 1 ]; then
    echo "real_run: lz3-check ended with exit code $status:" >&2
    cat "$out/progress.txt" "$out/report.txt" >&2
    exit 1
fi

echo "real run: $platform module, $rate Hz / $block frames, $seconds s, source $( [ "$latency" = 1 ] && echo impulses || echo "997 Hz") at $ppm ppm"
echo "load (1, 5, 15 min): $load_before at the start, $load_after at the end"
# The counts after the settling time come from the result line, which has them whole
# (the report lists at most 20 discontinuities); the counts on the channel lines are
# of the whole run.
awk -v ppm="$ppm" -v latency="$latency" '
    function after(what, channel,    pattern) {
        pattern = "[0-9]+ " what " on the " channel
        if (!match(line["result:"], pattern)) return 0
        return substr(line["result:"], RSTART, RLENGTH) + 0
    }
    /^(left|right): / {
        channel = $1; sub(":", "", channel)
        match($0, /gaps [0-9]+/); gaps[channel] = substr($0, RSTART + 5, RLENGTH - 5)
        match($0, /discontinuities [0-9]+/); disc[channel] = substr($0, RSTART + 16, RLENGTH - 16)
        match($0, /first sound [^,]+/); first[channel] = substr($0, RSTART + 12, RLENGTH - 12)
    }
    /^gap: / && !/settling/ { gap_list[$2] = gap_list[$2] " " $4 "s/" $6 "ms" }
    /^(status|reader|host|result): / { line[$1] = $0 }
    END {
        for (k = 1; k <= 2 && latency != 1; ++k) {
            c = k == 1 ? "left" : "right"
            printf "%s: first sound %s, gaps after settling %d (all %d), discontinuities after settling %d (all %d)%s\n",
                c, first[c], after("gaps?", c), gaps[c], after("discontinuit(y|ies)", c), disc[c],
                gap_list[c] != "" ? ", gaps at" gap_list[c] : ""
        }
        print line["status:"]
        r = line["reader:"]
        if (match(r, /trim -?[0-9.]+ ppm/))
            r = r " (source " (ppm >= 0 ? "+" : "") ppm " ppm)"
        print r
        print line["host:"]
        if (latency != 1) print line["result:"]
    }' "$out/report.txt"

if [ "$latency" = 1 ]; then
    # Each impulse heard is matched with the last one written before it. The writer
    # logs both monotonic clocks: native programs read CLOCK_MONOTONIC, Wine's
    # performance counter CLOCK_MONOTONIC_RAW. The first 2 s of sound are left out:
    # a pipe source first delivers what waited in its FIFO.
    column=3
    [ "$platform" = wine ] && column=4
    awk -v column="$column" '
        FNR == NR { written[++n] = $column; next }
        /^left: / { match($0, /first sound [0-9.]+/); first = substr($0, RSTART + 12, RLENGTH - 12) + 0 }
        /^impulse: / {
            at = $3 + 0; clock = $6 + 0
            if (at < first + 2) next
            best = -1
            for (i = 1; i <= n; ++i) if (written[i] <= clock) best = written[i]
            if (best < 0) next
            ms = (clock - best) / 1e6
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
            # The reader starts from what the device reports and then learns: per minute.
            for (m = 0; m < minutes && minutes > 1; ++m)
                if (mcount[m] > 0)
                    printf "  minute %d: %d impulses, mean %.1f ms, min %.1f ms, max %.1f ms\n", m + 1, mcount[m], msum[m] / mcount[m], mlow[m], mhigh[m]
        }' "$impulses" "$out/report.txt"
fi
