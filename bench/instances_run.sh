#!/usr/bin/env bash
# A measurement (not a test): the end-to-end instances test (tests/e2e/instances_test.sh:
# two and eight instances on one virtual LZ-3, on an audio thread each and on one, and a
# device removed midway) played RUNS times in a built tree, with every break of every
# instance judged by the break judge (LZ3_E2E_BREAKS=judged) instead of only the
# breaks the reader did not count. Prints each run's verdict and, at the end, the
# instances whose breaks the machine did not explain, the instances it excused and the
# runs it spoiled. Run it beside whatever load is to be measured (--load N adds N busy
# loops at normal priority for the whole measurement).
#
#   bench/instances_run.sh [--tree DIR] [--runs N] [--load [N]]
#
# The tree is build/linux (or build/windows for the DLL under Wine), built beforehand.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
tree=$root/build/linux
runs=10
load=0
while [ $# -gt 0 ]; do
    case $1 in
        --tree) tree=$(cd "${2:?}" && pwd); shift 2 ;;
        --runs) runs=${2:?}; shift 2 ;;
        --load)
            if [[ ${2:-} =~ ^[0-9]+$ ]]; then load=$2; shift 2; else load=$(nproc); shift; fi ;;
        *) echo "usage: $0 [--tree DIR] [--runs N] [--load [N]]" >&2; exit 2 ;;
    esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "instances_run: --runs wants a count" >&2; exit 2; }
[ -f "$tree/CTestTestfile.cmake" ] || { echo "instances_run: $tree is not a built tree" >&2; exit 1; }

out=$tree/instances_run
mkdir -p "$out"
loops=""
stop_loops() { [ -z "$loops" ] || { kill -TERM "$loops" 2>/dev/null || true; wait "$loops" 2>/dev/null || true; }; }
trap stop_loops EXIT
if [ "$load" -gt 0 ]; then
    "$root/scripts/busy_loops.sh" "$load" &
    loops=$!
fi

unexcused=0 excused=0 spoiled=0 failed=0
for ((run = 1; run <= runs; run++)); do
    log=$out/run$run.log
    status=0
    LZ3_E2E_BREAKS=judged ctest --test-dir "$tree" -R '^e2e\.instances$' -V >"$log" 2>&1 ||
        status=$?
    # Every instance's judge line: "judge: reader: ...; breaks: U unexcused, E excused".
    read -r u e < <(awk '/judge: reader:/ { for (i = 1; i <= NF; i++) { if ($i == "unexcused,") u += $(i - 1);
        if ($i == "excused") e += $(i - 1) } } END { print u + 0, e + 0 }' "$log")
    s=$(grep -c 'inconclusive (attempt' "$log" || true)
    unexcused=$((unexcused + u)) excused=$((excused + e)) spoiled=$((spoiled + s))
    [ $status -eq 0 ] || failed=$((failed + 1))
    echo "run $run: $([ $status -eq 0 ] && echo passed || echo failed): $u unexcused, $e excused, $s spoiled (log $log)"
    grep -h 'judge: break:\|judge: excused:' "$log" | sed 's/^/    /' || true
done
echo "instances_run: $runs runs, $failed failed; breaks: $unexcused unexcused, $excused excused; $spoiled runs spoiled and played again"
