#!/usr/bin/env bash
# Links a small program for each calculator the way the README's "Library and
# object modules" section tells a caller to, outside CMake: the record's and
# the calculator's object modules, then the archives that section names under
# build/, in its order, then Blitz++, SLEEF and OpenMP. Runs each program in a
# temporary directory; it checks its own result against a closed form. Fails
# if a program does not link, does not run, or finds a wrong result.
#
#   check_link_line.sh <source dir> <build dir> <C++ compiler> [extra flags...]
set -euo pipefail
source_dir=$1
build_dir=$2
compiler=$3
shift 3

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
extra_flags=("$@")
# Links and runs one program; each runs in a job of its own, all at once.
check_program() {
  local program=${1%%:*} module=${1#*:}
  mkdir "$work/$program"
  if ! "$compiler" -std=c++17 -fopenmp "${extra_flags[@]}" -I"$source_dir" "$source_dir/tests/link_line/$program.cpp" \
      "$build_dir/lib/vantrel_parameters_object.o" "$build_dir/lib/$module.o" "${archives[@]}" \
      -lblitz -lsleef -o "$work/$program/$program"; then
    echo "$program: does not link with $module.o and the README's archives" >&2
    return 1
  fi
  if (cd "$work/$program" && "./$program" > output.txt 2>&1); then
    echo "$program: $(tail -n 1 "$work/$program/output.txt")"
  else
    echo "$program: failed" >&2
    cat "$work/$program/output.txt" >&2
    return 1
  fi
}
jobs=()
for pair in focal_point:vantrel_object far_field:dipole_radiation_object \
            scrambled_focal_point:vantrelws_object; do
  check_program "$pair" &
  jobs+=($!)
done
failures=0
for job in "${jobs[@]}"; do
  wait "$job" || failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
