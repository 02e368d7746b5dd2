#!/usr/bin/env bash
# Installs what the tests need, builds every tree (Linux, Windows, ThreadSanitizer,
# AddressSanitizer, fuzzing) and runs every test. Exits non-zero on any failure; the last
# line is the summary.
set -uo pipefail
cd "$(dirname "$0")"

scripts/setup.sh || { echo "test: set-up failed"; exit 1; }

passed=0 failed=0 skipped=0 broken=()

# run_ctest DIR [ctest options...]: runs one tree's tests and adds up the results.
run_ctest() {
    local dir=$1 log
    shift
    log=$(mktemp)
    (cd "$dir" && ctest --output-on-failure -j"$(nproc)" "$@") 2>&1 | tee "$log"
    local line
    line=$(grep -E 'tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
    if [ -z "$line" ]; then
        broken+=("$dir: no test summary")
    else
        local f t s
        f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
        t=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\2/' <<<"$line")
        # CTest counts a skipped test among the passed ones; they are told apart here.
        s=$(grep -cE '^[[:space:]]*[0-9]+ - .* \(Skipped\)$' "$log" || true)
        passed=$((passed + t - f - s))
        failed=$((failed + f))
        skipped=$((skipped + s))
    fi
    rm -f "$log"
}

build() {
    scripts/build_tree.sh "$@" || broken+=("$1: build failed")
}

build build/linux RelWithDebInfo
build build/windows RelWithDebInfo -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
build build/tsan RelWithDebInfo -DLZ3_SANITIZER=thread
build build/asan RelWithDebInfo -DLZ3_SANITIZER=address
build build/fuzz RelWithDebInfo -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLZ3_FUZZ=ON -DLZ3_SANITIZER=address

[ -d build/linux ] && run_ctest build/linux
# Tests labelled nosan do not run under a sanitizer (e.g. they measure nothing useful there).
[ -d build/tsan ] && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest build/tsan -LE nosan
[ -d build/asan ] && run_ctest build/asan -LE nosan
# The host harness built for Windows runs the Windows module under Wine.
[ -d build/windows ] && run_ctest build/windows
[ -d build/fuzz ] && run_ctest build/fuzz

for b in "${broken[@]}"; do
    echo "test: $b"
    failed=$((failed + 1))
done
echo "test: $passed passed, $failed failed, $skipped skipped"
[ "$failed" -eq 0 ]
