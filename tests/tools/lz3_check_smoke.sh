#!/usr/bin/env bash
# lz3-check against the built module where no LZ-3 is connected, and against modules
# that are not LZ3Input: its report, its exit codes and its messages. Run inside
# scripts/pulse_session.sh (a server without LZ-3).
#   lz3_check_smoke.sh WORKDIR REFUSING_MODULE CLASSLESS_MODULE PROGRAM [PREFIX ARGS...]
# The two modules' entry point refuses, and their factory offers no class. PROGRAM with
# its prefix runs lz3-check (e.g. wine_run.sh PREFIX lz3-check.exe).
set -euo pipefail

work=$1 refusing_module=$2 classless_module=$3
shift 3
program=("$@")
mkdir -p "$work"
out=$work/out err=$work/err
code=0

fail() {
    echo "lz3_check_smoke: $*" >&2
    echo "--- standard output:" >&2
    cat "$out" >&2
    echo "--- standard error:" >&2
    cat "$err" >&2
    exit 1
}

check() {
    code=0
    "${program[@]}" "$@" >"$out" 2>"$err" || code=$?
}

expect_code() {
    [ "$code" -eq "$1" ] || fail "$2: exit code $code, expected $1"
}

expect_line() {
    grep -qxF -- "$1" "$out" || fail "$2: no line '$1'"
}

expect_error() {
    grep -qF -- "$1" "$err" || fail "$2: standard error does not say '$1'"
}

# The empty selection's chunk, as hex, from the host code's builder (LZ3_CHUNK_HEX).
empty_chunk=$("${LZ3_CHUNK_HEX:?the test sets LZ3_CHUNK_HEX to the chunk_hex program}" "")

what="a run without a device"
check --seconds 1 --quiet
expect_code 1 "$what"
keys=$(cut -d: -f1 "$out" | tr '\n' ' ')
[ "$keys" = "module selected status left right reader host chunk advice result " ] || fail "$what: keys in order: $keys"
expect_line "status: Waiting for LZ-3" "$what"
expect_line "left: level -inf dBFS, frequency 0.0 Hz, first sound none, gaps 0, discontinuities 0" "$what"
expect_line "chunk: $empty_chunk" "$what"
grep -qE '^advice: no LZ-3 is connected, or the system does not show it: connect it' "$out" \
    || fail "$what: no advice on the status"
expect_line 'result: problem: no sound on either channel; the status at the end is "Waiting for LZ-3"' "$what"
grep -qE '^module: .*LZ3Input\.(so|vst3)$' "$out" || fail "$what: the module line names no module"

what="a list without a device"
check --list
expect_code 0 "$what"
expect_line "status: Waiting for LZ-3" "$what"
expect_line "result: ok" "$what"
! grep -q '^advice:' "$out" || fail "$what: advice on a list"

what="a tone expected without a device"
check --seconds 0.5 --tone 997
expect_code 1 "$what"
expect_line 'result: problem: no sound on the left; no sound on the right; the status at the end is "Waiting for LZ-3"' "$what"

what="a device that is not there"
check --device no_such_device --list
expect_code 4 "$what"
expect_line "result: problem: the device no_such_device is not listed" "$what"
expect_line "selected: no_such_device" "$what"
expect_error "lz3-check --list shows them" "$what"

what="a WAV file that cannot be written"
check --seconds 0.5 --wav /nonexistent-folder/take.wav
expect_code 1 "$what"
expect_error "cannot write the WAV file /nonexistent-folder/take.wav: No such file or directory" "$what"

what="a bundle that is not there"
check --bundle /nonexistent/LZ3Input.vst3
expect_code 3 "$what"
expect_error "no LZ3Input.vst3 module found" "$what"
[ ! -s "$out" ] || fail "$what: printed a report"

what="a module file that does not load"
echo "not a module" >"$work/not_a_module.so"
check --bundle "$work/not_a_module.so"
expect_code 3 "$what"
expect_error "not_a_module.so does not load" "$what"
[ ! -s "$out" ] || fail "$what: printed a report"

what="a module whose entry point refuses"
check --bundle "$refusing_module"
expect_code 3 "$what"
expect_error "refused its entry point" "$what"

what="a module without the plug-in class"
check --bundle "$classless_module"
expect_code 3 "$what"
expect_error "the factory made no plug-in component" "$what"

what="a bad argument"
check --block 0
expect_code 2 "$what"
expect_error "--block needs a whole number of frames from 1 to 8192, not '0'" "$what"
expect_error "usage: lz3-check" "$what"

what="a rate and block size the plug-in cannot serve"
check --rate 8000 --block 8192
expect_code 2 "$what"
expect_error "blocks of 8192 frames at 8000 Hz need 45159 frames of the LZ-3's audio each" "$what"
[ ! -s "$out" ] || fail "$what: printed a report"

echo "lz3_check_smoke: every case passed"
