#!/usr/bin/env bash
# Runs the README's "Looking at results" section as a reader does after the
# example: in a temporary directory that holds the example's results under
# out/ and links build/ to the build, its shell commands, then its Python
# snippet with Matplotlib's non-interactive backend. The snippet must read the
# example's 31 x 31 x 61 focal field.
#
#   looking_at_results.sh <source dir> <build dir>
set -euo pipefail
source_dir=$1
build_dir=$2
source "$source_dir/tests/readme/readme_blocks.sh"

commands=$(readme_blocks "$source_dir/README.md" "Looking at results" sh)
snippet=$(readme_blocks "$source_dir/README.md" "Looking at results" python)
if [ -z "$commands" ] || [ -z "$snippet" ]; then
  echo "the README's \"Looking at results\" section has no sh or no python block" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$build_dir" "$work/build"
ln -s "$source_dir/examples" "$work/examples"
cd "$work"
# The example's results, where scripts/run-example.sh leaves them.
build/bin/uniform_focus examples/default.params out/example >/dev/null
bash -euo pipefail -c "$commands"
# Debian's Python, which the packages python3-numpy and python3-matplotlib serve.
MPLBACKEND=Agg /usr/bin/python3 -c "$snippet
assert ex.shape == (31, 31, 61), ex.shape
assert np.isfinite(ex).all() and abs(ex).max() > 0
print('snippet read E_focus_x of shape', ex.shape)"
