# Sourced by scripts that start helpers in the background: stop_pids stops every process
# whose PID is in the array `pids` (TERM to all, then waits for each), ignoring those
# that have already ended.
stop_pids() {
    local pid
    for pid in "${pids[@]}"; do
        kill -TERM "$pid" 2>/dev/null || true
    done
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
}
