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
# Prints the gaps and discontinuities after the first 0.25 s of sound as the break judge
# of the end-to-end tests judges them (tests/support/break_judge.h: a stall of an audio
# processor, longer than the audio the reader held, seen by an independent witness that
# logs every wake-up more than 20 ms late), what the reader did, its trim against the
# source's offset and what it held buffered. With --latency the source sends an impulse
# a second instead of the tone, and the latency by impulse (from the source handing it
# over to its leaving the plug-in) is printed over the run and per minute. With --load,
# N busy loops at normal priority run beside the host for the whole run. With
# --recorder (always on pipewire, whose graph lets a cycle go by without the source's
# buffer now and then when the machine is busy) an independent recorder of the same
# source (parec) runs beside the plug-in, and each break says whether the recorder
# heard it too. With --user (linux and pipewire), lz3-check runs as the ordinary user
# lz3test (made if missing), who may not set real-time scheduling; with --user rtkit it
# runs where rtkit grants it, as on a desktop (scripts/rtkit_session.sh: the system bus,
# polkitd and rtkit-daemon, and a polkit rule for that user). With --peers LIST
# (linux and pipewire) the server's own loopback bridges from the same source play
# beside the plug-in, one for each latency in LIST, recorded into peer-<latency>.txt
# (scripts/beside_peers.sh; bench/peer_run.sh judges them).
#
#   bench/real_run.sh [--platform linux|wine|pipewire] [--rate HZ] [--block FRAMES]
#                     [--seconds S] [--ppm PPM] [--late S:MS] [--late-once S:MS] [--chunk-frames N]
#                     [--quantum FRAMES] [--load [N]]
#                     [--latency] [--recorder] [--wav] [--user plain|rtkit] [--peers LIST]
#                     [--tree DIR] [--out DIR]
#
# --late S:MS makes the pipe source's writer hold back MS ms of audio every S seconds
# (--late-once: once, at S), as an audio system that hands capture over late.
# --chunk-frames N makes it write N frames at a time (441, 10 ms, unless given), as a
# device whose audio system wakes that often.
# Defaults: linux, 48000 Hz, 512 frames, 60 s, 0 ppm, quantum 256, no load (--load
# alone: one loop per core); the tree is build/linux or build/windows (built
# beforehand); the output folder is build/real_run/<platform>, which keeps lz3-check's
# report (report.txt), its progress (progress.txt), the source's impulse log, the
# witness's log (witness.log), the recorder's report (recorder.txt), the WAV file with
# --wav, and the Wine prefix.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
platform=linux rate=48000 block=512 seconds=60 ppm=0 quantum=256 load=0 latency=0 recorder=0 wav=0 late="" late_once="" chunk_frames=""
tree="" out="" user_mode="" peers=""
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
        --late) late=$2; shift 2 ;;
        --late-once) late_once=$2; shift 2 ;;
        --chunk-frames) chunk_frames=$2; shift 2 ;;
        --quantum) quantum=$2; shift 2 ;;
        --load)
            load=$(nproc)
            if [[ ${2:-} =~ ^[0-9]+$ ]]; then load=$2; shift; fi
            shift ;;
        --latency) latency=1; shift ;;
        --recorder) recorder=1; shift ;;
        --wav) wav=1; shift ;;
        --user) user_mode=$2; shift 2 ;;
        --peers) peers=$2; shift 2 ;;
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
if [ -n "$peers" ] && [ "$platform" = wine ]; then
    echo "real_run: --peers is for linux and pipewire" >&2
    exit 2
fi
case $user_mode in
    "") ;;
    plain | rtkit)
        [ "$platform" != wine ] || { echo "real_run: --user is for linux and pipewire" >&2; exit 2; }
        [ "$(id -u)" -eq 0 ] || { echo "real_run: --user needs root, to run lz3-check as another user" >&2; exit 2; } ;;
    *) echo "real_run: --user is plain or rtkit" >&2; exit 2 ;;
esac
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
judge=$native/tests/support/break_judge
recording_check=$native/tests/support/recording_check
needed=("${check[0]}" "$witness" "$judge")
[ "$platform" = pipewire ] && needed+=("$graph") || needed+=("$writer")
[ "$recorder" = 0 ] && [ -z "$peers" ] || needed+=("$recording_check")
for program in "${needed[@]}"; do
    [ -x "$program" ] || { echo "real_run: $program is missing: build the tree first (scripts/build_tree.sh)" >&2; exit 1; }
done

prefix=$out/wine
if [ "$platform" = wine ]; then
    # Real-time priority for the threads Windows would give it to, as in the
    # end-to-end tests.
    check=("$root/scripts/wine_audio_run.sh" "$prefix" "${check[@]}")
fi
user=lz3test
if [ "$user_mode" = rtkit ]; then
    # The machine has one system bus: the rtkit test and this take turns.
    exec 9>/run/lock/lz3input-rtkit-test.lock
    flock -w 600 9 || { echo "real_run: the rtkit test held its lock for 600 s" >&2; exit 1; }
fi
if [ -n "$user_mode" ]; then
    id -u "$user" >/dev/null 2>&1 || useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
    # The user's own home and runtime folder, as its desktop session would give it.
    rm -rf "$out/home"
    install -d -m 700 -o "$user" "$out/home"
    check=(setpriv --reuid="$user" --regid="$user" --clear-groups --
           env HOME="$out/home" XDG_RUNTIME_DIR="$out/home" "${check[@]}")
    # pipewire-pulse, run as root here, keeps its socket in folders only root may pass.
    [ "$platform" != pipewire ] ||
        check=(bash -c 'chmod o+x "$XDG_RUNTIME_DIR" "$XDG_RUNTIME_DIR/pulse" && exec "$@"' _ "${check[@]}")
fi
# The server, the source and lz3-check run on the audio processors, as in the
# end-to-end tests; the witness and the load everywhere.
export LZ3_AUDIO_CPUS=${LZ3_AUDIO_CPUS:-auto}
source "$root/scripts/audio_pin.sh"
check=("${audio_pin[@]}" "${check[@]}")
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
rm -f "$impulses" "$out/witness.log" "$out/recorder.txt" "$out/timeline.txt" "$out/output.wav" "$out"/peer-*.txt
if [ -n "$user_mode" ]; then
    # What lz3-check writes, made here for the user to write into.
    for file in "$out/timeline.txt" "$out/output.wav"; do
        : >"$file"
        chown "$user" "$file"
    done
fi
source_options=()
check_options=(--rate "$rate" --block "$block" --seconds "$seconds" --timeline "$out/timeline.txt")
[ "$platform" = pipewire ] || source_options+=(--ppm "$ppm")
[ -z "$late" ] || source_options+=(--late "$late")
[ -z "$late_once" ] || source_options+=(--late-once "$late_once")
[ -z "$chunk_frames" ] || source_options+=(--chunk-frames "$chunk_frames")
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
if [ -n "$peers" ]; then
    peer_impulses=()
    [ "$latency" = 0 ] || peer_impulses=(--impulses "$impulses")
    session+=("$root/scripts/beside_peers.sh" lz3_a "$rate" "$recording_check" "$out" "$peers" "${peer_impulses[@]}" --)
fi
[ "$user_mode" != rtkit ] || session=("$root/scripts/rtkit_session.sh" "$out/rtkit" --grant "$user" -- "${session[@]}")

# The witness and the load run for the whole run, outside the audio session.
"$witness" "$out/witness.log" 20 &
pids+=($!)
if [ "$load" -gt 0 ]; then
    "$root/scripts/busy_loops.sh" "$load" &
    pids+=($!)
fi

# Once it plays, what scheduling lz3-check's threads have (the host's audio thread and
# the capture thread are the ones that matter), and its memory and thread count then and
# 5 s before the end.
rm -f "$out/progress.txt" "$out/threads.txt" "$out/process.txt"
(
    # This run's lz3-check, not another run's beside it: a descendant of this script.
    own_checks() {
        local pid up
        for pid in $(pgrep -x 'lz3-check(\.exe)?'); do
            up=$pid
            while [ "$up" -gt 1 ] && [ "$up" != $$ ]; do
                up=$(awk '{ print $4 }' "/proc/$up/stat" 2>/dev/null || echo 1)
            done
            [ "$up" != $$ ] || echo "$pid"
        done
    }
    note_process() {
        local pid
        for pid in $(own_checks); do
            # Resident KiB, threads, CPU time (user + system, clock ticks) and uptime.
            echo "$1 $(ps -o rss=,nlwp= -p "$pid") $(awk '{ print $14 + $15 }' "/proc/$pid/stat") $(cut -d' ' -f1 /proc/uptime)" \
                >>"$out/process.txt" || true
        done
    }
    for ((i = 0; i < 600; i++)); do
        if grep -qs "Receiving USB audio" "$out/progress.txt"; then
            for pid in $(own_checks); do
                ps -L -o cls=,comm= -p "$pid" >>"$out/threads.txt" || true
            done
            note_process start
            # The progress line counts the seconds played.
            while sleep 1; do
                played=$(tail -n 1 "$out/progress.txt" | sed -nE 's/^lz3-check: ([0-9]+) of .*/\1/p')
                [ -z "$played" ] || [ "$played" -lt $((seconds - 5)) ] || break
            done
            note_process end
            break
        fi
        sleep 0.1
    done
) &
pids+=($!)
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
host_text="as root"
[ "$user_mode" != plain ] || host_text="as an ordinary user"
[ "$user_mode" != rtkit ] || host_text="as an ordinary user with rtkit"
echo "real run: $platform module, $rate Hz / $block frames, $seconds s, source $source_text, load $load busy loops, host $host_text"
echo "load (1, 5, 15 min): $load_before at the start, $load_after at the end"
[ ! -s "$out/threads.txt" ] || echo "threads while playing: $(awk '{ c = $1; $1 = ""; printf "%s%s %s", n++ ? ", " : "", substr($0, 2), c }' "$out/threads.txt")"
[ ! -s "$out/process.txt" ] ||
    awk -v hz="$(getconf CLK_TCK)" '
        { printf "%s%s: %.1f MB resident, %d threads", (NR > 1 ? "; " : "lz3-check "), ($1 == "start" ? "once playing" : "5 s before the end"), $2 / 1024, $3
          cpu[$1] = $4; at[$1] = $5 }
        END {
            if (("end" in at) && at["end"] > at["start"])
                printf "; CPU %.2f %% of one processor in between", 100 * (cpu["end"] - cpu["start"]) / hz / (at["end"] - at["start"])
            print ""
        }' "$out/process.txt"

reports=("$out/witness.log")
[ "$recorder" = 0 ] || reports+=("$out/recorder.txt")
reports+=("$out/report.txt")
awk -v latency="$latency" '
    FILENAME ~ /witness.log$/ {
        if ($1 == "stall") ++stalls
        if ($1 == "end") witness_end = sprintf("%d wake-ups, the latest %.1f ms late%s", $2, $3 / 1e6,
                                               $4 == 1 ? "" : ", not at real-time priority")
        next
    }
    FILENAME ~ /recorder.txt$/ {
        if ($1 == "start:") recorder_start = $3 / 1e9
        if ($1 == "left:" || $1 == "right:") recorder_line[$1] = $0
        next
    }
    /^(left|right): / {
        channel = $1; sub(":", "", channel)
        match($0, /gaps [0-9]+/); gaps[channel] = substr($0, RSTART + 5, RLENGTH - 5)
        match($0, /discontinuities [0-9]+/); disc[channel] = substr($0, RSTART + 16, RLENGTH - 16)
        match($0, /first sound [^,]+/); first[channel] = substr($0, RSTART + 12, RLENGTH - 12)
    }
    /^(status|reader|host|result|latency): / { line[$1] = $0 }
    function after(what, channel,    pattern) {
        pattern = "[0-9]+ " what " on the " channel
        if (!match(line["result:"], pattern)) return 0
        return substr(line["result:"], RSTART, RLENGTH) + 0
    }
    END {
        for (k = 1; k <= 2 && latency != 1; ++k) {
            c = k == 1 ? "left" : "right"
            printf "%s: first sound %s, gaps after settling %d (all %d), discontinuities after settling %d (all %d)\n",
                c, first[c], after("gaps?", c), gaps[c], after("discontinuit(y|ies)", c), disc[c]
        }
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

# A long run, ten minutes at a time, from lz3-check's progress line (once a second):
# what the reader held (its fill, device frames at 44.1 kHz) and what it counted.
if [ "$seconds" -ge 1200 ]; then
    awk '
        /^lz3-check: [0-9]+ of / && / target / {
            at = $2 + 0; w = int((at - 1) / 600)
            match($0, /underruns [0-9]+/); u = substr($0, RSTART + 10, RLENGTH - 10) + 0
            match($0, /skips [0-9]+/); k = substr($0, RSTART + 6, RLENGTH - 6) + 0
            match($0, /target [0-9]+/); t = substr($0, RSTART + 7, RLENGTH - 7) + 0
            match($0, /fill [0-9]+/); f = substr($0, RSTART + 5, RLENGTH - 5) + 0
            if (t == 0) next
            windows = w + 1 > windows ? w + 1 : windows
            fsum[w] += f; tsum[w] += t; n[w]++
            if (n[w] == 1 || t > tmax[w]) tmax[w] = t
            under[w] = u; skip[w] = k
        }
        END {
            u0 = k0 = 0
            for (w = 0; w < windows; ++w) {
                if (n[w] == 0) continue
                printf "  minutes %d to %d: held %.1f ms (target %.1f ms, at most %.1f ms), underruns %d, skips %d\n",
                    w * 10, w * 10 + 10, fsum[w] / n[w] / 44.1, tsum[w] / n[w] / 44.1, tmax[w] / 44.1, under[w] - u0, skip[w] - k0
                u0 = under[w]; k0 = skip[w]
            }
        }' "$out/progress.txt"
fi

# Each break after settling, judged as the end-to-end tests judge it (with impulses the
# silence between them is no gap, so there is nothing to judge).
if [ "$latency" = 0 ] && [ -f "$out/timeline.txt" ]; then
    judged=()
    [ "$recorder" = 0 ] || judged=(--recorder "$out/recorder.txt")
    "$judge" "$out/timeline.txt" --witness "$out/witness.log" --cpus "$LZ3_AUDIO_CPUS" "${judged[@]}" || true
fi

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
