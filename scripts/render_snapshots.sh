#!/usr/bin/env bash
# Renders the editor's snapshots, which hosts show in their plug-in browsers, from the
# real editor of a built tree's bundle: snapshot.png (500x152) and snapshot_2.0x.png
# (1000x304, the host's content scale 2) in OUT. The build copies the kept ones into
# each bundle under the plug-in's class id.
#
#   render_snapshots.sh [TREE [OUT]]     TREE: a Linux build tree (build/linux);
#                                        OUT: packaging/snapshots
#
# The state is fixed: a private Xvfb, and a private PulseAudio daemon with one virtual
# LZ-3 ("Orbask Selvora LZ-3 Analog Stereo", fed a tone), which the active instance
# selects by itself and receives from. Every server started is stopped on exit.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
tree=$(cd "${1:-$here/../build/linux}" && pwd)
out=$(mkdir -p "${2:-$here/../packaging/snapshots}" && cd "${2:-$here/../packaging/snapshots}" && pwd)
work=$tree/snapshots
mkdir -p "$work"

harness=$tree/tests/module/lz3_host
writer=$tree/tests/support/sine_writer
for program in "$harness" "$writer"; do
    [ -x "$program" ] || { echo "render_snapshots: $program is missing; build $tree first" >&2; exit 1; }
done

# name scale
shots=("snapshot 1" "snapshot_2.0x 2")
for shot in "${shots[@]}"; do
    read -r name scale <<<"$shot"
    # Mesa's software renderer draws on one thread, as in the editor tests.
    LP_NUM_THREADS=0 "$here/xvfb_session.sh" "$work/xvfb" -- \
        "$here/pulse_session.sh" "$work/pulse" --writer "$writer" --source lz3_a -- \
        "$harness" "$tree/bundle/LZ3Input.vst3" snapshot "$name" "$scale" >"$work/$name.log" 2>&1 || {
        echo "render_snapshots: rendering $name failed; its log:" >&2
        cat "$work/$name.log" >&2
        exit 1
    }
    # No time stamps or other metadata: the same picture gives the same file.
    convert "$work/xvfb/$name.ppm" -strip -define png:exclude-chunks=date,time "PNG24:$out/$name.png"
done
echo "render_snapshots: wrote snapshot.png and snapshot_2.0x.png to $out"
