#!/usr/bin/env bash
# Links a small program for each calculator the way the README's "Library and
# object modules" section tells a caller to, outside CMake: the record's and
# the calculator's object modules, then the archives that section names under
# build/, in its order, then Blitz++, SLEEF and OpenMP. Runs each program in a
# temporary directory, once for each way of handing over its result arrays:
# sized to the record's extents or empty, the program checks its own result
# against a closed form; one sample longer or shorter, the calculator ends the
# run with status 255 and its message. Fails if a program does not link, or a
# run ends otherwise. The far-field program runs each entry that fills
# caller's arrays. Each program also defines global names that the suite's
# archives and modules use for helpers of their own (own_names.cpp,
# own_array_file_names.cpp): a helper left global fails the link.
#
#   check_link_line.sh <source dir> <build dir> <C++ compiler> [extra flags...]
#
# LINK_LINE_RUNNER, when set, is put before each run (for instance
# "valgrind -q --error-exitcode=99").
set -euo pipefail
source_dir=$1
build_dir=$2
compiler=$3
shift 3
read -r -a runner <<<"${LINK_LINE_RUNNER:-}"

section=$(sed -n '/^## Library and object modules$/,/^## [^L]/p' "$source_dir/README.md")
archives=()
while read -r archive; do
  archives+=("$build_dir/${archive#build/}")
done < <(grep -o 'build/[A-Za-z0-9_/.-]*\.a' <<<"$section" | awk '!seen[$0]++')
if [ ${#archives[@]} -eq 0 ]; then
  echo "the README's section names no archive" >&2
  exit 1
fi
echo "archives: ${archives[*]}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# Runs a built program in a fresh directory with the given arguments:
#   run <program> <extents> <arguments...>
# "sized" and "empty" must end with status 0 and a result of <extents>;
# "longer" and "shorter" with status 255 and exactly the calculator's message.
run() {
  local program=$1 extents=$2
  shift 2
  local dir
  dir=$(mktemp -d "$work/$program.XXXX")
  local status=0
  (cd "$dir" && ${runner[@]+"${runner[@]}"} "$work/$program" "$@" >out.txt 2>err.txt) || status=$?
  local expected_error="!!!! Input error: Result matrices should be of size $extents or empty"
  case $1 in
    sized | empty)
      if [ "$status" -eq 0 ] && [ ! -s "$dir/err.txt" ] && tail -n 1 "$dir/out.txt" | grep -q "^$extents "; then
        echo "$program $*: $(tail -n 1 "$dir/out.txt")"
        return
      fi ;;
    *)
      if [ "$status" -eq 255 ] && [ "$(cat "$dir/err.txt")" = "$expected_error" ]; then
        echo "$program $*: status 255, $(cat "$dir/err.txt")"
        return
      fi ;;
  esac
  echo "$program $*: status $status" >&2
  cat "$dir/out.txt" "$dir/err.txt" >&2
  failures=$((failures + 1))
}

own_names=("$source_dir/tests/link_line/own_names.cpp" "$source_dir/tests/link_line/own_array_file_names.cpp")
programs=("focal_point:vantrel_object:3 x 1 x 1" "far_field:dipole_radiation_object:9 x 9"
          "scrambled_focal_point:vantrelws_object:3 x 1 x 1")
# The programs are compiled side by side.
for spec in "${programs[@]}"; do
  IFS=: read -r program module extents <<<"$spec"
  "$compiler" -std=c++17 -fopenmp "$@" -I"$source_dir" "$source_dir/tests/link_line/$program.cpp" "${own_names[@]}" \
    "$build_dir/lib/vantrel_parameters_object.o" "$build_dir/lib/$module.o" "${archives[@]}" \
    -lblitz -lsleef -o "$work/$program" 2>"$work/$program.link.txt" &
done
wait
for spec in "${programs[@]}"; do
  IFS=: read -r program module extents <<<"$spec"
  if [ ! -x "$work/$program" ]; then
    cat "$work/$program.link.txt" >&2
    echo "$program: does not link with $module.o and the README's archives" >&2
    failures=$((failures + 1))
    continue
  fi
  entries=("")
  if [ "$program" = far_field ]; then
    entries=(calculate_radiation calculate_refraction calculate_refracted_radiation)
  fi
  for entry in "${entries[@]}"; do
    for how in sized empty longer shorter; do
      run "$program" "$extents" "$how" ${entry:+"$entry"}
    done
  done
done
[ "$failures" -eq 0 ]
