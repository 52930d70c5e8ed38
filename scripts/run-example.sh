#!/usr/bin/env bash
# Installs what building needs, builds the programs and computes the focal
# field of a uniform x-polarised pupil on the example record.
# Results: out/example_focus_lambda_0.8/
#
# The build directory is the one scripts/test.sh uses, with the same flags, so
# that the tests then compile only what they add. A new build directory starts
# without the tests and benchmarks, whose packages only the test command
# installs; an existing one keeps its choice.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
new_build=()
[ -f build/CMakeCache.txt ] || new_build=(-DVANTREL_BUILD_TESTS=OFF -DVANTREL_BUILD_BENCHMARKS=OFF)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON "${new_build[@]}"
cmake --build build -j"$(nproc)" --target vantrel_programs
mkdir -p out
build/bin/uniform_focus examples/default.params out/example
