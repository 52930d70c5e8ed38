#!/usr/bin/env bash
# A project outside the suite that adds it with add_subdirectory (excluded from
# "all") and adds tests/consumer/ beside it: it configures without GoogleTest
# and Google Benchmark, leaves the suite's tests and benchmarks off, and
# building its programs compiles the object modules and archives they link,
# none of the suite's programs. make -n shows the plan without compiling.
#
#   check_add_subdirectory.sh <source dir> <C++ compiler>
set -euo pipefail
source_dir=$1
compiler=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/CMakeLists.txt" <<END
cmake_minimum_required(VERSION 3.21)
project(parent LANGUAGES CXX)
add_subdirectory("$source_dir" vantrel EXCLUDE_FROM_ALL)
add_subdirectory("$source_dir/tests/consumer" consumer)
END
if ! cmake -G "Unix Makefiles" -S "$work" -B "$work/build" -DCMAKE_CXX_COMPILER="$compiler" \
    -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON >"$work/configure.log" 2>&1; then
  cat "$work/configure.log" >&2
  echo "the project that adds the suite does not configure without the test packages" >&2
  exit 1
fi
failures=0
for option in VANTREL_BUILD_TESTS VANTREL_BUILD_BENCHMARKS; do
  grep -qx "$option:BOOL=OFF" "$work/build/CMakeCache.txt" || {
    echo "$option is not off" >&2
    failures=$((failures + 1))
  }
done

# A dry run cannot plan the links, whose objects it does not make (-k goes on
# past them): the compilations it lists are the plan.
dry_run=$(cmake --build "$work/build" --target my_program my_far_field my_scrambled_focal_point -- -n -k 2>&1 ||
          true)
plan=$(grep -o 'Building CXX object [^"]*' <<<"$dry_run" | sed 's/Building CXX object //' | sort -u)
for object in parameters/CMakeFiles/vantrel_parameters_object.dir/vantrel_parameters.cpp.o \
              focus/CMakeFiles/vantrel_object.dir/vantrel.cpp.o \
              radiation/CMakeFiles/dipole_radiation_object.dir/dipole_radiation.cpp.o \
              scrambled_focus/CMakeFiles/vantrelws_object.dir/vantrelws.cpp.o \
              numerics/CMakeFiles/vantrel_numerics.dir/simpson_weights.cpp.o \
              focus/CMakeFiles/array_file.dir/array_file_reader.cpp.o; do
  grep -qxF "vantrel/$object" <<<"$plan" || {
    echo "building the programs does not compile $object" >&2
    failures=$((failures + 1))
  }
done
if grep -E '^vantrel/(programs|converter|tests|bench)/' <<<"$plan" >&2; then
  echo "building the programs compiles the suite's own programs or tests (above)" >&2
  failures=$((failures + 1))
fi
echo "building the three programs compiles $(wc -l <<<"$plan") units"
[ "$failures" -eq 0 ]
