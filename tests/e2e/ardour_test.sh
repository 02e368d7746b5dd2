#!/usr/bin/env bash
# An independent host plays the plug-in and restores it: Ardour (ardour7-lua on its
# dummy backend, see ardour_session.lua) puts the Linux plug-in on a track while one
# virtual LZ-3 plays, and the track's meter must show that source's levels; the saved
# session must hold the device the plug-in picked by itself. Then a second LZ-3 with
# another tone and level appears, so the plug-in would pick none by itself, and the
# reloaded session must play the first one again and save the same device.
# Runs inside scripts/pulse_session.sh.
# Usage: ardour_test.sh BUNDLE DIR SINE_WRITER
set -euo pipefail
[ $# -eq 3 ] || { echo "usage: ardour_test.sh BUNDLE DIR SINE_WRITER" >&2; exit 2; }
bundle=$1 writer=$3
dir=$(mkdir -p "$2" && cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
source "$here/e2e_lib.sh"
trap e2e_stop EXIT

# The tones of the two virtual devices: frequency, peak of the left and right channel
# (the writer plays GAIN x 0.5 on the left and GAIN x 0.25 on the right).
first_hz=997 first_left=$(e2e_db 0.5) first_right=$(e2e_db 0.25)
second_hz=1499 second_gain=0.5

# Ardour trusts a scan only when its cache file is newer, in whole seconds, than the
# module, and keys it on the module's exact path: a private copy, made older, in a
# folder that holds only the bundle.
rm -rf "$dir/vst3" "$dir/session"
mkdir -p "$dir/vst3"
cp -a "$bundle" "$dir/vst3/"
find "$dir/vst3" -type f -exec touch -d "@$(($(date +%s) - 2))" {} +
if ! "$e2e_scripts/ardour_scan.sh" "$dir/vst3/LZ3Input.vst3" "$dir" >"$dir/scan.log" 2>&1; then
    cat "$dir/scan.log"
    echo "FAIL ardour: the scan failed"
    exit 1
fi

# ardour_session MODE TONE LEFT_DB RIGHT_DB: one ardour7-lua run with the scan's home;
# its output is kept in DIR/MODE.log. ("--": its option parser would take -6.02 for one.)
ardour_session() {
    local log=$dir/$1.log status=0 started=$SECONDS
    HOME=$dir/home XDG_CACHE_HOME=$dir/home/.cache XDG_CONFIG_HOME=$dir/home/.config \
        timeout --kill-after=10 180 ardour7-lua -- "$here/ardour_session.lua" "$1" "$dir/session" "$dir/vst3" \
        "$2" "$3" "$4" >"$log" 2>&1 || status=$?
    grep -E '^(sound|meter|meter held|recording|frequency|result): ' "$log" | sed "s/^/ardour $1: /"
    echo "ardour $1: ardour7-lua ran $((SECONDS - started)) s, exit status $status"
    if ! grep -qx 'result: ok' "$log"; then
        echo "--- $log"
        cat "$log"
        return 1
    fi
}

# The device id in the plug-in's chunk of the saved session, as hex: Ardour keeps it
# base64 in <chunk>, inside its own container ("VST3", version, class id, list offset)
# whose "Comp" entry is the component's state.
saved_chunk_hex() {
    local chunk
    chunk=$(grep -o '<chunk>[^<]*</chunk>' "$dir/session/e2e.ardour" | head -n 1 | sed 's/<[^>]*>//g')
    [ -n "$chunk" ] && base64 -d <<<"$chunk" | od -An -v -tx1 | tr -d ' \n'
}

# le64 N: N as 8 little-endian bytes, in hex.
le64() {
    printf '%016x' "$1" | sed -E 's/(..)/\1 /g' | awk '{ for (i = NF; i > 0; i--) printf "%s", $i }'
}

# saved_chunk_holds ID: the container holds exactly one entry, "Comp", 48 bytes on, and
# it is the plug-in's chunk for ID.
saved_chunk_holds() {
    local state got size want
    state=$(e2e_chunk_hex "$1")
    size=$((${#state} / 2))
    want=$(printf 'VST3\1\0\0\0%s' 2046504473616C6369337A4C746E6156 | od -An -v -tx1 | tr -d ' \n')
    want+=$(le64 $((48 + size)))$state
    want+=$(printf 'List\1\0\0\0Comp' | od -An -v -tx1 | tr -d ' \n')$(le64 48)$(le64 "$size")
    got=$(saved_chunk_hex) || true
    [ "$got" = "$want" ] && return 0
    echo "ardour: the saved chunk is $got"
    echo "ardour: expected           $want"
    return 1
}

e2e_start_source lz3_a "$writer" 1 --frequency $first_hz
if ! ardour_session create $first_hz "$first_left" "$first_right"; then
    e2e_fail "ardour: the plug-in on a new track plays the lone LZ-3"
    exit 1
fi
e2e_check "ardour: the saved session holds the device the plug-in picked (lz3_a)" saved_chunk_holds lz3_a
cp "$dir/session/e2e.ardour" "$dir/first-save.ardour"

e2e_start_source lz3_b "$writer" $second_gain --frequency $second_hz
ardour_session reload $first_hz "$first_left" "$first_right" \
    || e2e_fail "ardour: the reloaded session plays the saved device, lz3_a, beside lz3_b"
e2e_check "ardour: the session saved again still holds lz3_a" saved_chunk_holds lz3_a
e2e_result
