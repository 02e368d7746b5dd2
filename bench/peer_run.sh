#!/usr/bin/env bash
# The plug-in beside the audio server's own bridge, for measuring (not a test): one
# bench/real_run.sh run (lz3-check playing the built module from a virtual LZ-3) with the
# server's loopback module from the same source into null sinks, at its default latency
# and at each latency asked (scripts/beside_peers.sh), and every bridge judged alike:
# the breaks after its first second of sound, each judged by the break judge against
# the same stall witness (a bridge holds what its latency asks: the plug-in's reader
# says what it held; a loopback is taken to hold the latency asked, on PulseAudio 200 ms
# for its default),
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
# its first sound, and what it holds (its latency) throughout. Times stay the
# recording's; the listing below gives them on the plug-in's clock too.
peer_timeline() {
    local report=$1 held=$2 from
    from=$(awk '$1 == "left:" { match($0, /first sound [0-9.]+/); printf "%.4f", substr($0, RSTART + 12, RLENGTH - 12) + 1.0 }' "$report")
    printf "timeline 0 %s 0.010000 %s 1000000\n" "$(awk '$1 == "start:" { print $3 }' "$report")" "$from"
    printf "reading 0 %.4f 0 0\n" "$held"
    # In time order, as the judge reads them.
    awk -v from="$from" '
        $1 == "gap:" && $4 >= from { printf "break %.4f %.4f %.4f gap %s\n", $4, $4, $6 / 1000, $2 }
        $1 == "discontinuity:" && $4 >= from { printf "break %.4f %.4f 0.0000 discontinuity %s\n", $4, $4, $2 }' "$report" |
        sort -s -g -k2,2
    echo "reader 0 0"
}

for peer in $peers; do
    report=$out/peer-$peer.txt
    if [ "$peer" = default ]; then
        # PulseAudio's loopback asks for 200 ms by default; what pipewire-pulse's holds
        # is not known here, so any stall at a break excuses it.
        held=0.200 asked="its default"
        [ "$platform" != pipewire ] || held=0
    else
        held=$(awk -v ms="$peer" 'BEGIN { printf "%.3f", ms / 1000 }') asked="$peer ms"
    fi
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
    echo "loopback at $asked latency: $(grep '^left:' "$report" | sed 's/^left: //')"
    # Where each break falls on the plug-in's clock (from its first block), to see the
    # moments that both met.
    offset=$(awk -v peer="$(awk '$1 == "start:" { print $3 }' "$report")" \
        '$1 == "timeline" { printf "%.3f", (peer - $3) / 1e9 }' "$out/timeline.txt")
    awk -v offset="$offset" '$1 == "break" {
            printf "  %s on the %s at %.3f s of the recording, %.3f s on the plug-in'"'"'s clock%s\n",
                   $5, $6, $2, $2 + offset, $4 > 0 ? sprintf(", %.1f ms", $4 * 1000) : "" }' \
        "$out/peer-$peer.timeline"
    "$judge" "$out/peer-$peer.timeline" --witness "$out/witness.log" --cpus "$LZ3_AUDIO_CPUS" | sed -e 's/reader: underruns 0, skips 0; //' -e 's/^/  /' || true
done
