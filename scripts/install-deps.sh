#!/usr/bin/env bash
# Installs the Debian packages the suite needs to build, test and benchmark.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(g++ cmake make pkg-config libblitz0-dev libsleef-dev libgtest-dev
          libbenchmark-dev valgrind clang clang-format libclang-rt-14-dev libomp-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
