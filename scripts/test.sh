#!/usr/bin/env bash
# Installs what is missing for building and testing, builds the suite with its
# tests and benchmarks (in the build directory of scripts/run-example.sh, with
# the same flags) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh tests
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON -DVANTREL_BUILD_TESTS=ON \
  -DVANTREL_BUILD_BENCHMARKS=ON
cmake --build build -j"$(nproc)"
ctest --test-dir build --output-on-failure -j"$(nproc)"
