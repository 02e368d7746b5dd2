#!/usr/bin/env bash
# The plug-in beside the audio server's own bridge, for measuring (not a test): one
# bench/real_run.sh run (lz3-check playing the built module from a virtual LZ-3) with the
# server's loopback module from the same source into null sinks, at its default latency
# and at each latency asked (scripts/beside_peers.sh), and every bridge judged alike:
# the breaks after its first second of sound, each judged by the break judge against
# the same stall witness (a bridge holds what its latency asks: the plug-in's reader
# says what it held; a loopback is taken to hold its latency, 200 ms for its default),
# and with --latency the latency by impulse per minute, each bridge's on the same clock
# (from the source sending an impulse to the bridge playing it).
#
#   bench/peer_run.sh [--peers "default 5 10 20 30"] [real_run.sh's options]
#
# On PulseAudio (--platform linux) the peer is module-loopback, on PipeWire
# (--platform pipewire) pipewire-pulse's module-loopback, which runs PipeWire's own
# loopback. The reports stay in the output folder as real_run.sh's do, with each
# bridge's recording judged in peer-<latency>.txt.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
peers="default 5 10 20 30"
platform=linux latency=0 out=""
passed=()
while [ $# -gt 0 ]; do
    case $1 in
        --peers) peers=$2; shift 2 ;;
        --platform) platform=$2; passed+=("$1" "$2"); shift 2 ;;
        --out) out=$2; passed+=("$1" "$2"); shift 2 ;;
        --latency) latency=1; passed+=("$1"); shift ;;
        *) passed+=("$1"); shift ;;
    esac
done
out=${out:-$root/build/real_run/$platform}
judge=$root/build/linux/tests/support/break_judge
# The same audio processors for the run and for judging the peers.
export LZ3_AUDIO_CPUS=${LZ3_AUDIO_CPUS:-auto}
[ "$LZ3_AUDIO_CPUS" != auto ] || LZ3_AUDIO_CPUS=$("$root/scripts/audio_cpus.sh")

"$root/bench/real_run.sh" --peers "$peers" "${passed[@]}"
echo
echo "beside it, the server's loopback from the same source:"

# A bridge's recording as a timeline the judge reads: its breaks from a second after
# its first sound, and what it holds (its latency) throughout.
peer_timeline() {
    local report=$1 held=$2
    awk -v held="$held" '
        $1 == "start:" { start = $3 }
        $1 == "left:" { match($0, /first sound [0-9.]+/); first = substr($0, RSTART + 12, RLENGTH - 12) + 0 }
        $1 == "gap:" { n++; kind[n] = "gap"; channel[n] = $2; at[n] = $4 + 0; length_s[n] = $6 / 1000 }
        $1 == "discontinuity:" { n++; kind[n] = "discontinuity"; channel[n] = $2; at[n] = $4 + 0; length_s[n] = 0 }
        END {
            from = first + 1.0
            printf "timeline 0 %s 0.010000 %.4f 1000000\n", start, from
            printf "reading 0 %.4f 0 0\n", held
            for (i = 1; i <= n; ++i)  # in time order, as the judge reads them
                for (j = i; j > 1 && at[j] < at[j - 1]; --j) {
                    t = at[j]; at[j] = at[j - 1]; at[j - 1] = t
                    t = kind[j]; kind[j] = kind[j - 1]; kind[j - 1] = t
                    t = channel[j]; channel[j] = channel[j - 1]; channel[j - 1] = t
                    t = length_s[j]; length_s[j] = length_s[j - 1]; length_s[j - 1] = t
                }
            for (i = 1; i <= n; ++i)
                if (at[i] >= from)
                    printf "break %.4f %.4f %.4f %s %s\n", at[i], at[i], length_s[i], kind[i], channel[i]
            print "reader 0 0"
        }' "$report"
}

for peer in $peers; do
    report=$out/peer-$peer.txt
    asked=$peer
    [ "$peer" = default ] && held=0.200 && asked="its default" || { held=$(awk -v ms="$peer" 'BEGIN { printf "%.3f", ms / 1000 }'); asked="$peer ms"; }
    if [ "$latency" = 1 ]; then
        echo "loopback at $asked latency: $(grep '^latency:' "$report" || echo 'latency: no impulse heard')"
        awk '/^impulse: .*latency/ {
                 m = int(($3 + 0) / 60); sum[m] += $(NF - 1); count[m]++; last = m > last ? m : last
             }
             END { for (m = 0; m <= last; ++m) if (count[m] > 0)
                       printf "  minute %d: %d impulses, mean %.1f ms\n", m + 1, count[m], sum[m] / count[m] }' "$report"
        continue
    fi
    peer_timeline "$report" "$held" >"$out/peer-$peer.timeline"
    breaks=$(grep -c '^break ' "$out/peer-$peer.timeline" || true)
    echo "loopback at $asked latency: $breaks breaks on either channel after its first second; $(grep '^left:' "$report")"
    grep '^break ' "$out/peer-$peer.timeline" | sed 's/^/  /' || true
    "$judge" "$out/peer-$peer.timeline" --witness "$out/witness.log" --cpus "$LZ3_AUDIO_CPUS" | sed -e 's/reader: underruns 0, skips 0; //' -e 's/^/  /' || true
done
