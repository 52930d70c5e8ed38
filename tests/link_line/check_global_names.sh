#!/usr/bin/env bash
# Fails when an archive or object module offered for linking defines a global
# name that a caller's program could define too. Every external symbol must
# belong to a name a caller uses (public_names), to the suite's namespaces
# (vantrel_internal, and array_file_detail for the array file format), or to
# a library underneath (std, blitz, the C++ runtime).
# Each name that begins a qualified name anywhere in a symbol counts, its
# parameter and template types included, so a helper type left global is
# found through every function that takes it, whatever namespace that
# function is in.
#
#   check_global_names.sh <archive or object module>...
set -euo pipefail

# The record, the three calculators, the utilities' functions and the array
# file format's public functions (focus/array_file.hpp).
public_names=(
  vantrel_parameters vantrel dipole_radiation vantrelws
  calculate_simpson_13_weights file_read_error my_mkdir get_number_of_data_points determine_poly_fit_order
  load_polynomial_coeffs make_angular_weights interpolate_data
  write_array read_array read_array_extents read_array_values array_read_status array_reader_text_bytes
)
namespaces=(vantrel_internal array_file_detail std blitz __gnu_cxx __cxxabiv1)
# Words of demangled names that name nothing: types, literals, the ABI tag,
# a lambda's closure type and a vector type's spelling.
words=(void bool char wchar_t char8_t char16_t char32_t short int long signed unsigned float double
       __int128 __float128 const volatile __restrict decltype auto true false nullptr new delete
       abi cxx11 lambda __vector)

# A symbol's demangled name without what describes rather than names it: the
# kind of a compiler-made table or guard, a clone's suffix. An entity of an
# anonymous namespace is a name of its own, allowed only inside another.
plain_name() {
  sed -E -e 's/^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|guard variable for|TLS init function for|TLS wrapper function for|non-virtual thunk to|virtual thunk to|covariant return thunk to|reference temporary #[0-9]+ for|transaction clone for) //' \
    -e 's/ \[clone [^]]*\]//g' -e 's/\(anonymous namespace\)/anonymous_namespace/g'
}

allowed="${public_names[*]} ${namespaces[*]} ${words[*]}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for file in "$@"; do
  # External symbols only: nm's upper-case kinds, u (unique global) and i (indirect function).
  nm --defined-only "$file" | awk 'NF == 3 && $2 ~ /^[A-Zui]$/ { print $3 }' | sort -u >"$work/symbols"
  c++filt <"$work/symbols" | plain_name >"$work/names"
  paste "$work/symbols" "$work/names" | awk -F '\t' -v allowed="$allowed" -v file="$file" '
    BEGIN { n = split(allowed, list, " "); for (i = 1; i <= n; ++i) ok[list[i]] = 1 }
    function refuse(head) { printf "%s: global name %s in %s\n", file, head, $2; ++refused }
    { ++symbols }
    # A reference of the exception tables to a runtime symbol.
    $1 ~ /^DW\.ref\./ { next }
    # The lock of a named critical section: its name is global too.
    $1 ~ /^\.gomp_critical_user_/ { if ($1 !~ /^\.gomp_critical_user_vantrel_internal_/) refuse($1); next }
    # A variable or extern "C" function: its name as written.
    $1 !~ /^_Z/ { if (!($1 in ok)) refuse($1); next }
    {
      rest = $2
      while (match(rest, /(::~?)?[A-Za-z0-9_]+/)) {
        head = substr(rest, RSTART, RLENGTH)
        rest = substr(rest, RSTART + RLENGTH)
        if (head !~ /^(::|[0-9])/ && !(head in ok)) refuse(head)
      }
    }
    END {
      if (symbols == 0) { printf "%s: no external symbol\n", file; exit 1 }
      printf "%s: %d external symbols, %d global names of its own\n", file, symbols, refused
      exit (refused > 0)
    }' || failures=$((failures + 1))
done
[ "$failures" -eq 0 ]
