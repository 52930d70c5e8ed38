#!/usr/bin/env bash
# Times uniform_focus and stored_focus_radiation end to end on the
# 61 x 61 x 121 grid with a 101 x 201 pupil, for one or more builds side by
# side: the builds take turns run after run, so that a machine whose load
# changes treats them alike. Prints the minimum wall-clock time of each
# build, program and thread count.
#
#   bench/time_programs.sh [--runs N] [--threads "1 8"] [--busy N] build [build ...]
#
# A thread count "default" leaves OMP_NUM_THREADS unset, so that the programs
# choose their team. --busy N keeps N other cores busy with loops of this
# script's own while it measures. Each build is a build directory holding bin/.
set -euo pipefail

runs=5
threads="1 8"
busy=0
while [ $# -gt 0 ]; do
  case "$1" in
    --runs) runs=$2; shift 2 ;;
    --threads) threads=$2; shift 2 ;;
    --busy) busy=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -gt 0 ] || { echo "usage: $0 [--runs N] [--threads \"1 8\"] [--busy N] build [build ...]" >&2; exit 2; }

builds=()
for b in "$@"; do builds+=("$(cd "$b" && pwd)"); done
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
loops=()
cleanup() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# The record: the example's ranges on the larger grid and pupil.
awk 'NR==3||NR==4{$0=61} NR==5{$0=121} NR==6{$0=101} NR==7{$0=201} {print}' \
  "$here/examples/default.params" > "$work/big.params"
cd "$work"
# stored_focus_radiation reads its focal field from a fixed path.
OMP_NUM_THREADS=8 "${builds[0]}/bin/uniform_focus" big.params first > /dev/null
mkdir -p successive
mv first_focus_lambda_0.8 successive/focus1_lambda_0.8

for ((n = 0; n < busy; n++)); do
  ( while :; do :; done ) &
  loops+=($!)
done

# seconds of one run on $1 threads ("default": OMP_NUM_THREADS unset), as a
# decimal number
wall() {
  local threads=$1 start end
  shift
  start=$(date +%s.%N)
  if [ "$threads" = default ]; then
    env -u OMP_NUM_THREADS "$@" > /dev/null || { echo "failed: $*" >&2; exit 1; }
  else
    OMP_NUM_THREADS=$threads "$@" > /dev/null || { echo "failed: $*" >&2; exit 1; }
  fi
  end=$(date +%s.%N)
  echo "$end - $start" | bc
}

declare -A best
for ((r = 0; r < runs; r++)); do
  for t in $threads; do
    for i in "${!builds[@]}"; do
      b=${builds[$i]}
      for program in uniform_focus stored_focus_radiation; do
        s=$(wall "$t" "$b/bin/$program" big.params "out_$i/$program")
        key="$i $program $t"
        if [ -z "${best[$key]:-}" ] || (( $(echo "$s < ${best[$key]}" | bc) )); then best[$key]=$s; fi
      done
    done
  done
done

printf '%-8s %-24s %7s %9s\n' build program threads seconds
for i in "${!builds[@]}"; do
  for program in uniform_focus stored_focus_radiation; do
    for t in $threads; do
      printf '%-8s %-24s %7s %9.3f\n' "$i" "$program" "$t" "${best[$i $program $t]}"
    done
  done
done
echo "builds: ${builds[*]}" | sed 's/ /\n  /g'
