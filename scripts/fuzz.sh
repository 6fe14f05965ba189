#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time on a copy
# of its seed corpus: scripts/fuzz.sh [seconds per target, default 30]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTARNWELL_FUZZERS=ON >/dev/null
cmake --build build-fuzz -j "$(nproc)"

run() { # target corpus-folder
  local target=$1 seeds=$2 work
  work=$(mktemp -d)
  cp -r "$seeds"/. "$work"/
  echo "Fuzzing $target for $seconds s"
  if ! "build-fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "$work" >"$work.log" 2>&1; then
    tail -n 60 "$work.log"
    echo "$target found a failure" >&2
    exit 1
  fi
  grep -E '^(Done|stat::(number_of_executed_units|new_units_added|peak_rss_mb))' "$work.log"
  rm -rf "$work" "$work.log"
}
run tds_token_fuzzer fuzz/corpus/tokens
run project_file_fuzzer fuzz/corpus/project
run project_open_fuzzer fuzz/corpus/project
