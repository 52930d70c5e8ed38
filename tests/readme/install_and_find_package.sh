#!/usr/bin/env bash
# Runs the README's commands that install the suite and build a caller's
# project against it with find_package, in a temporary directory whose build/
# links to the build, with HOME there too and my_project linked to
# tests/consumer/, whose CMakeLists.txt must hold every line of the README's
# CMake excerpt. Then checks what the install put in place and runs the
# project's programs (the link-line programs, each checking its result
# against a closed form).
#
#   install_and_find_package.sh <source dir> <build dir> <C++ compiler>
set -euo pipefail
source_dir=$1
build_dir=$2
compiler=$3
source "$source_dir/tests/readme/readme_blocks.sh"
section="Library and object modules"
failures=0
fail() {
  echo "$*" >&2
  failures=$((failures + 1))
}

commands=$(readme_blocks "$source_dir/README.md" "$section" sh "cmake --install")
excerpt=$(readme_blocks "$source_dir/README.md" "$section" cmake)
if [ -z "$commands" ] || [ -z "$excerpt" ]; then
  echo "the README's \"$section\" section has no install commands or no CMake excerpt" >&2
  exit 1
fi
consumer="$source_dir/tests/consumer/CMakeLists.txt"
while read -r line; do
  [ -z "$line" ] || grep -qxF -- "$line" <(sed 's/^ *//' "$consumer") ||
    fail "the README's CMake line '$line' is not in tests/consumer/CMakeLists.txt"
done <<<"$excerpt"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/home"
ln -s "$build_dir" "$work/build"
ln -s "$source_dir/tests/consumer" "$work/my_project"
if ! (cd "$work" && HOME="$work/home" CXX="$compiler" CMAKE_BUILD_PARALLEL_LEVEL=3 \
        bash -euo pipefail -c "$commands") >"$work/commands.log" 2>&1; then
  cat "$work/commands.log" >&2
  echo "the README's install commands failed" >&2
  exit 1
fi

# The prefix is where the package configuration landed.
config=$(find "$work/home" -name vantrelConfig.cmake)
if [ "$(wc -l <<<"$config")" -ne 1 ] || [ "$config" = "" ]; then
  echo "no single vantrelConfig.cmake under the README's prefix: '$config'" >&2
  exit 1
fi
prefix=$(cd "$(dirname "$config")/../../.." && pwd)
for program in uniform_focus phase_step_focus apodised_focus cars_excitation stored_focus_radiation \
               focus_radiation_chain arrtext; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed"
done
for file in lib/vantrel_parameters_object.o lib/vantrel_object.o lib/dipole_radiation_object.o \
            lib/vantrelws_object.o lib/libvantrel_numerics.a lib/libarray_file.a \
            include/parameters/vantrel_parameters.hpp include/focus/vantrel.hpp \
            include/radiation/dipole_radiation.hpp include/scrambled_focus/vantrelws.hpp \
            include/focus/array_file.hpp; do
  [ -f "$prefix/$file" ] || fail "$file is not installed"
done
echo "installed headers: $(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')"

# The project must have taken the installed package, nothing else.
cache=$(grep -rlx --include=CMakeCache.txt "vantrel_DIR:PATH=.*" "$work" | head -n 1)
grep -qx "vantrel_DIR:PATH=$prefix/lib/cmake/vantrel" "$cache" ||
  fail "the project did not find the installed package: $(grep vantrel_DIR "$cache")"

for program in my_program my_far_field my_scrambled_focal_point; do
  binary=$(find "$work" -path "$work/home" -prune -o -type f -name "$program" -print | head -n 1)
  if [ -z "$binary" ]; then
    fail "$program was not built"
    continue
  fi
  mkdir "$work/run_$program"
  if (cd "$work/run_$program" && "$binary" >output.txt 2>&1); then
    echo "$program: $(tail -n 1 "$work/run_$program/output.txt")"
  else
    cat "$work/run_$program/output.txt" >&2
    fail "$program failed"
  fi
done
[ "$failures" -eq 0 ]
