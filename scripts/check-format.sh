#!/usr/bin/env bash
# Fails when a C++ source of the suite differs from its clang-format layout.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.hpp' | grep -v 'blitz_shim' | xargs clang-format --dry-run --Werror
