#!/usr/bin/env bash
# Runs every program of the suite under valgrind memcheck on a tiny record in a
# temporary directory: complete runs and a few that end on bad input. Any
# memory error or definite/indirect leak fails the script; blocks that the
# OpenMP runtime leaves reachable at exit are not counted.
# Usage: scripts/memcheck.sh [build directory, default build]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"

bash scripts/install-deps.sh memcheck
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVANTREL_WERROR=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target vantrel_programs vantrel_parameters_object_module vantrel_object_module \
  dipole_radiation_object_module vantrelws_object_module vantrel_numerics array_file
bin="$(cd "$build/bin" && pwd)"
source_dir="$(pwd)"
build_dir="$(cd "$build" && pwd)"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
echo "0.8 1000 3 3 3 5 5 -1 1 -1 1 -1 1 0 1.0471975511965976 0 6.283185307179586" >p.dat
printf '0 1 0\n0.6 0.8 0.1\n1.1 0.5 0.2\n' >g.txt
printf '0.8 1000 3' >short.dat

passes=0
failures=0
# memcheck <expected exit status> <program> <arguments...>
memcheck() {
  local expected="$1" program="$2"
  shift 2
  local status=0
  OMP_NUM_THREADS=2 valgrind --quiet --error-exitcode=99 --leak-check=full \
    --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
    --log-file="$work/valgrind.log" "$bin/$program" "$@" >/dev/null 2>&1 || status=$?
  if [ "$status" -eq "$expected" ]; then
    echo "memcheck $program $*: clean"
    passes=$((passes + 1))
  else
    echo "memcheck $program $*: exit status $status, expected $expected"
    cat "$work/valgrind.log"
    failures=$((failures + 1))
  fi
}

memcheck 0 uniform_focus p.dat uniform
memcheck 0 phase_step_focus p.dat none none step
memcheck 0 apodised_focus p.dat g.txt apodised
memcheck 0 cars_excitation p.dat p.dat cars_
memcheck 0 focus_radiation_chain p.dat chain
mkdir -p successive
cp -r uniform_focus_lambda_0.8 successive/focus1_lambda_0.8
memcheck 0 stored_focus_radiation p.dat stored
memcheck 0 arrtext uniform_focus_lambda_0.8/E_focus_x.bar 3 y
memcheck 0 arrtext uniform_focus_lambda_0.8/x.bar 1 n
# Runs that end on bad input.
memcheck 255 uniform_focus short.dat bad
memcheck 255 arrtext uniform_focus_lambda_0.8/E_focus_x.bar 2 y
head -c 40 uniform_focus_lambda_0.8/E_focus_y.bar >successive/focus1_lambda_0.8/E_focus_y.bar
memcheck 255 stored_focus_radiation p.dat bad

# The calculators' object modules linked as the README says, each entry that
# copies into a caller's arrays given them sized, empty, longer and shorter.
if OMP_NUM_THREADS=2 LINK_LINE_RUNNER="valgrind --quiet --error-exitcode=99" \
  bash "$source_dir/tests/link_line/check_link_line.sh" "$source_dir" "$build_dir" c++; then
  echo "memcheck link-line programs: clean"
  passes=$((passes + 1))
else
  echo "memcheck link-line programs: failed"
  failures=$((failures + 1))
fi

echo "memcheck: $passes passed, $failures failed"
[ "$failures" -eq 0 ]
