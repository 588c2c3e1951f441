#!/usr/bin/env bash
# Runs every fuzz target for SECONDS (default 60) at once, from the committed seeds, and fails on
# any finding. Figures go to build/fuzz/logs. Build first: cmake --preset fuzz && cmake --build --preset fuzz
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
logs=build/fuzz/logs
mkdir -p "$logs"
pids=()
targets=(track attributes messages csv scene svg preview keys gltf)
for target in "${targets[@]}"; do
    work=build/fuzz/corpus/$target
    mkdir -p "$work"
    cp -n fuzz/corpus/$target/* "$work"/ 2>/dev/null || true
    (cd build/fuzz && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "bin/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="logs/$target-" "corpus/$target" >"logs/$target.log" 2>&1) &
    pids+=($!)
done
status=0
for index in "${!pids[@]}"; do
    if ! wait "${pids[$index]}"; then
        echo "fuzz_${targets[$index]}: FINDING, see $logs/${targets[$index]}.log" >&2
        tail -n 30 "$logs/${targets[$index]}.log" >&2
        status=1
    else
        runs=$(grep -Eo 'stat::number_of_executed_units: *[0-9]+' "$logs/${targets[$index]}.log" | grep -Eo '[0-9]+$' || echo "?")
        echo "fuzz_${targets[$index]}: $runs executions, no finding"
    fi
done
exit $status
