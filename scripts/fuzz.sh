#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer) into
# a folder of their own (default: build-fuzz/ of the checkout) and runs each for a bounded number
# of inputs, starting from its seed corpus in fuzz/corpus/<target>/. The inputs found on the way go
# to a scratch folder; the kept corpus is not changed. A finding stops the run with its input saved
# in the build folder. Usage: scripts/fuzz.sh [BUILD_FOLDER] (FUZZ_RUNS sets the inputs per
# target, FUZZ_SEED the random seed; a fixed seed keeps CI repeatable). The roster's target reads a
# file per input, some 275 a second: it runs a sixth as many (FUZZ_ROSTER_RUNS).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-fuzz}
runs=${FUZZ_RUNS:-300000}
seed=${FUZZ_SEED:-1}
roster_runs=${FUZZ_ROSTER_RUNS:-$((runs / 6))}
targets=(pinyin formula user_line encoding roster)
cmake -S "$top/fuzz" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DCMAKE_CXX_COMPILER=clang++
cmake --build "$build" -j"$(nproc)" --target "${targets[@]/#/fuzz_}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
for target in "${targets[@]}"; do
    mkdir -p "$scratch/$target"
    inputs=$runs
    [[ $target != roster ]] || inputs=$roster_runs
    echo "fuzz_$target: $inputs inputs from fuzz/corpus/$target"
    (cd "$build" && "./fuzz_$target" -runs="$inputs" -max_len=4096 -seed="$seed" -print_final_stats=1 \
        "$scratch/$target" "$top/fuzz/corpus/$target" 2>"$scratch/$target.log") || {
        tail -n 60 "$scratch/$target.log"
        echo "fuzz_$target: a finding; the input is saved in $build" >&2
        exit 1
    }
    grep -E '^(Done|stat::number_of_executed_units)' "$scratch/$target.log" || true
done
echo "fuzz: ${#targets[@]} passed, 0 failed"
