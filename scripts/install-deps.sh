#!/usr/bin/env bash
# Installs the Debian packages the suite needs. Safe to run again: it installs
# only what is missing.
#
#   install-deps.sh [group...]
#
# Without a group: what building the programs and object modules needs. The
# groups add what their tools need:
#   tests     the tests and benchmarks, and the README's Python snippet
#   fuzzing   the libFuzzer harnesses (clang with its runtimes and OpenMP)
#   memcheck  valgrind
#   format    clang-format
set -euo pipefail

packages=(g++ cmake make pkg-config libblitz0-dev libsleef-dev)
for group in "$@"; do
  case "$group" in
    tests) packages+=(libgtest-dev libbenchmark-dev python3 python3-numpy python3-matplotlib) ;;
    fuzzing) packages+=(clang libclang-rt-14-dev libomp-dev) ;;
    memcheck) packages+=(valgrind) ;;
    format) packages+=(clang-format) ;;
    *)
      echo "install-deps.sh: unknown group '$group' (tests, fuzzing, memcheck, format)" >&2
      exit 1
      ;;
  esac
done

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
