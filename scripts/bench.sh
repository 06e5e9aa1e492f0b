#!/usr/bin/env bash
# Builds the benchmarks into build-bench/, makes the large notebooks there once (they are kept for
# later runs; delete build-bench/notebooks to make them anew), runs the benchmarks on each, runs the
# session's benchmarks on the large notebook copied into a PostgreSQL server, and prints the targets
# with PASS or FAIL. Exits non-zero when a target is missed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build-bench"

bash "$top/scripts/deps.sh"
if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q 'install ok installed'; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update
    apt-get install -y --no-install-recommends libbenchmark-dev
fi

# The tests' private PostgreSQL cluster (tests/) serves the notebook on a server.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMRY_BENCH=ON -DBUILD_TESTING=ON
cmake --build "$build" -j"$(nproc)" \
    --target tandemry-bench tandemry-bench-probe tandemry-bench-generate tandemry-newdb tandemry-copy

# The large notebook (10 users × 2,000 persons), the one with each user's data four times over,
# and the wide one: 40 users, each with the large notebook's data per user.
for notebook in large:1:10 x4:4:10 wide:1:40; do
    IFS=: read -r name scale users <<<"$notebook"
    folder="$build/notebooks/$name"
    if [[ ! -f "$folder/Book_library.mdb" ]]; then
        mkdir -p "$folder"
        "$build/bench/tandemry-bench-generate" "$folder" "$scale" "$users"
    fi
done

# Each benchmark runs three times, the runs of all of them shuffled, and the median of each
# counts: the reference and the program are then measured over the same stretch of time, and a
# passing slowdown of the machine weighs on both.
export QT_QPA_PLATFORM=offscreen
for name in large x4 wide; do
    echo "== Benchmarks on the $name notebook"
    "$build/bench/tandemry-bench" --notebook="$build/notebooks/$name/Book_library.mdb" \
        --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
        --benchmark_report_aggregates_only=true \
        --benchmark_out="$build/$name.json" --benchmark_out_format=json
done
# The large notebook on a server: tandemry-bench starts a private cluster of its own (as "nobody"
# when run as root), which ends with it, and copies the notebook into it with tandemry-copy first.
# The copy is made anew at every run, since the cluster's folder goes with its process.
echo "== Benchmarks on the large notebook on a PostgreSQL server"
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$build/server.json" --benchmark_out_format=json
"$build/bench/tandemry-bench" --report "$build/large.json" "$build/x4.json" "$build/wide.json" \
    "$build/server.json"
