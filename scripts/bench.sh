#!/usr/bin/env bash
# Builds the benchmarks into build-bench/, makes the large notebooks there once (they are kept for
# later runs; delete build-bench/notebooks to make them anew), runs the benchmarks on each (on the
# x16 notebook only the overview's and their reference), runs the session's benchmarks on the large
# notebook copied into a PostgreSQL server, and prints the targets
# with PASS or FAIL, then the round trips of each action on that server through a link of 50 ms per
# round trip, then runs a department's day (many sessions at once on a server). Exits non-zero when
# a target is missed.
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
# the wide one (40 users, each with the large notebook's data per user), and the one with each
# user's data sixteen times over (32,000 persons a user; 1.4 GB, about five minutes to make).
for notebook in large:1:10 x4:4:10 wide:1:40 x16:16:10; do
    IFS=: read -r name scale users <<<"$notebook"
    folder="$build/notebooks/$name"
    if [[ ! -f "$folder/Book_library.mdb" ]]; then
        mkdir -p "$folder"
        "$build/bench/tandemry-bench-generate" "$folder" "$scale" "$users"
    fi
done

# Five rounds, each running every notebook's benchmarks once, their order shuffled within the run:
# the reference and the program are then measured over the same stretch of time. This machine's
# speed changes by up to half for a minute or more at a time, and a process falls in one speed or
# the other: each benchmark's fastest round counts, so that the notebooks are compared with each
# other (the wide against the large) at the same speed. The notebooks' order turns from one round
# to the next. On the x16 notebook only the overview's benchmarks run, beside the engine's run of
# the overview's statement.
export QT_QPA_PLATFORM=offscreen
notebooks=(large x4 wide x16)
for round in 1 2 3 4 5; do
    for i in 0 1 2 3; do
        name=${notebooks[$(((round + i) % 4))]}
        only=()
        if [[ $name == x16 ]]; then
            only=(--benchmark_filter='^(engine/person_figures|overview/)')
        elif [[ $name != large ]]; then
            only=(--benchmark_filter='-^roster/') # the roster's import: on the large one only
        fi
        echo "== Benchmarks on the $name notebook, round $round"
        "$build/bench/tandemry-bench" --notebook="$build/notebooks/$name/Book_library.mdb" \
            "${only[@]}" --benchmark_enable_random_interleaving=true \
            --benchmark_out="$build/$name.$round.json" --benchmark_out_format=json
    done
done
# The large notebook on a server: tandemry-bench starts a private cluster of its own (as "nobody"
# when run as root), which ends with it, and copies the notebook into it with tandemry-copy first.
# The copy is made anew at every run, since the cluster's folder goes with its process.
echo "== Benchmarks on the large notebook on a PostgreSQL server"
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --benchmark_repetitions=3 --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_out="$build/server.json" --benchmark_out_format=json
rounds() { echo "$build/$1".{1..5}.json | tr ' ' ,; }
report=0
"$build/bench/tandemry-bench" --report "$(rounds large)" "$(rounds x4)" "$(rounds wide)" \
    "$(rounds x16)" "$build/server.json" || report=$?
# The round trips each action waits for on a team notebook: the large notebook copied into a private
# cluster again, the program's connection through a proxy on 127.0.0.1 that delays each way by
# 25 ms in half of the runs.
echo "== Round trips on the large notebook on a PostgreSQL server"
trips=0
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --round-trips || trips=$?
# A department's day: 50 sessions at once, each its own user, on a fresh notebook in a private
# cluster of its own that writes through to the disk (fsync on); FILE is only named, not read.
# Five minutes rather than the tool's one: at a person's pace a minute gives about a hundred
# samples of most actions, whose p99 is then their second-slowest, one late flush of the disk.
echo "== A department's day: 50 sessions at once on a PostgreSQL server"
day=0
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --desktops=50 --seconds=300 || day=$?
# A school's day: 1,000 desktops through a private PgBouncer sized as dist/pgbouncer/pgbouncer.ini,
# in front of a server of 50 connections; on a team notebook at the department's pace, then on a
# notebook with members, a role each, at a teacher's pace of an action every 10 s.
echo "== A school's day: 1,000 desktops through PgBouncer, a team notebook"
school=0
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --desktops=1000 --seconds=300 --pooler || school=$?
echo "== A school's day: 1,000 desktops through PgBouncer, a notebook with members"
members=0
"$build/bench/tandemry-bench" --server="$build/notebooks/large/Book_library.mdb" \
    --desktops=1000 --seconds=300 --pooler --members --pace=10 || members=$?
[[ $report -eq 0 && $trips -eq 0 && $day -eq 0 && $school -eq 0 && $members -eq 0 ]]
