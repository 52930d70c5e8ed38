#!/usr/bin/env bash
# Installs what is missing, builds the suite and computes the focal field of a
# uniform x-polarised pupil on the example record. Results: out/example_focus_lambda_0.8/
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
cmake --build build -j"$(nproc)"
mkdir -p out
build/bin/uniform_focus examples/default.params out/example
