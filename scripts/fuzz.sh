#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang, AddressSanitizer, UndefinedBehavior-
# Sanitizer) in build-fuzz and runs each for the given seconds (default 30) on
# its seed corpus in tests/fuzz/corpus/. New inputs go to build-fuzz/corpus/,
# crashing inputs to build-fuzz/artifacts/. Exits nonzero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-30}"

bash scripts/install-deps.sh fuzzing
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTREL_FUZZ=ON -DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF
cmake --build build-fuzz -j"$(nproc)" --target fuzz_targets

harnesses=(fuzz_parameters fuzz_array_file fuzz_g_of_theta fuzz_polynomial fuzz_number_list)
mkdir -p build-fuzz/artifacts
passes=0
failures=0
for harness in "${harnesses[@]}"; do
  work="build-fuzz/corpus/$harness"
  mkdir -p "$work"
  log="build-fuzz/$harness.log"
  # -close_fd_mask=3: the readers' own messages stay out of the log; libFuzzer
  # and the sanitizers still report.
  if timeout $((seconds + 120)) "build-fuzz/fuzz/$harness" -max_total_time="$seconds" -timeout=10 \
      -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/artifacts/$harness-" "$work" "tests/fuzz/corpus/$harness" >"$log" 2>&1; then
    runs=$(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
    rate=$(grep -m1 -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$')
    echo "$harness: $runs runs ($rate per second), no finding"
    passes=$((passes + 1))
  else
    echo "$harness: FAILED, see $log"
    tail -n 40 "$log"
    failures=$((failures + 1))
  fi
done
echo "fuzz: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
