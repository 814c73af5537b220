#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer with ASan and UBSan) and runs each one for a given
# time, starting from its seeds in fuzz/corpus/<target> and its dictionary in fuzz/dict, if any.
#
#   fuzz/run.sh [SECONDS [TARGET...]]     e.g. fuzz/run.sh 600, or fuzz/run.sh 60 util_decompress
#
# SECONDS defaults to 60 per target; no TARGET runs them all, one after another. What a run finds
# goes to build-fuzz/corpus/<target> (kept between runs; the seeds in the repository stay as they
# are), crashes to build-fuzz/artifacts/, each run's output to build-fuzz/logs/<target>.log.
# Exit status: 0 when no target failed, 1 otherwise (the failing targets are named).
# Environment: KEEL_FUZZ_BUILD (build folder, default build-fuzz), JOBS (build jobs, default 6).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
    echo "usage: fuzz/run.sh [SECONDS [TARGET...]]  (SECONDS: a whole number above 0)" >&2
    exit 2
fi
build="${KEEL_FUZZ_BUILD:-build-fuzz}"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for src in fuzz/*.cpp; do
        targets+=("$(basename "$src" .cpp)")
    done
fi
for t in "${targets[@]}"; do
    if [ ! -f "fuzz/$t.cpp" ]; then
        echo "fuzz/run.sh: no fuzz target $t (fuzz/$t.cpp)" >&2
        exit 2
    fi
done

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
    -DCMAKE_CXX_COMPILER=clang++ -DKEEL_FUZZ=ON -DKEEL_TESTS=OFF -DKEEL_BENCH=OFF >/dev/null
cmake --build "$build" -j"${JOBS:-6}" --target "${targets[@]/#/fuzz_}"

mkdir -p "$build/artifacts" "$build/logs"
failed=()
for t in "${targets[@]}"; do
    work="$build/corpus/$t"
    mkdir -p "$work"
    args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$t-")
    [ -f "fuzz/dict/$t.dict" ] && args+=(-dict="fuzz/dict/$t.dict")
    seeds=()
    [ -d "fuzz/corpus/$t" ] && seeds+=("fuzz/corpus/$t")
    echo "== $t: ${seconds} s"
    if "$build/bin/fuzz_$t" "${args[@]}" "$work" "${seeds[@]}" >"$build/logs/$t.log" 2>&1; then
        grep -E "DONE" "$build/logs/$t.log" | tail -1 || true
    else
        failed+=("$t")
        echo "   FAILED: see $build/logs/$t.log and $build/artifacts/$t-*"
    fi
done
if [ ${#failed[@]} -gt 0 ]; then
    echo "failed: ${failed[*]}" >&2
    exit 1
fi
