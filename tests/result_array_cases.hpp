// The caller's arrays that a calculator entry copies its result into, as the
// tests of every calculator drive them: empty arrays beside arrays of the
// right extents, and arrays one sample longer or shorter along each axis.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

template <int N>
struct result_arrays {
  std::string label;
  blitz::Array<std::complex<double>, N> x, y, z;
};

template <int N>
std::string extents_text(const blitz::TinyVector<int, N>& extents) {
  std::ostringstream text;
  text << extents(0);
  for (int d = 1; d < N; ++d) text << " x " << extents(d);
  return text.str();
}

// Three arrays of the right extents, filled with a value that no result has,
// except the one in place `odd` (0, 1 or 2), which gets `odd_extents`.
template <int N>
result_arrays<N> arrays_with_one_odd(const std::string& label, const blitz::TinyVector<int, N>& right,
                                     int odd, const blitz::TinyVector<int, N>& odd_extents) {
  result_arrays<N> r{label, {}, {}, {}};
  blitz::Array<std::complex<double>, N>* arrays[3] = {&r.x, &r.y, &r.z};
  for (int c = 0; c < 3; ++c) {
    arrays[c]->resize(c == odd ? odd_extents : right);
    *arrays[c] = std::complex<double>(-7.0, 7.0);
  }
  return r;
}

// Every array empty; one empty array (y) beside two of the right extents;
// and an empty array whose first extent alone is 0.
template <int N>
std::vector<result_arrays<N>> arrays_with_empty_ones(const blitz::TinyVector<int, N>& right) {
  std::vector<result_arrays<N>> cases;
  cases.push_back({"all three empty", {}, {}, {}});
  cases.push_back(arrays_with_one_odd("y empty", right, 1, blitz::TinyVector<int, N>(0)));
  blitz::TinyVector<int, N> flat = right;
  flat(0) = 0;
  cases.push_back(arrays_with_one_odd("z of " + extents_text(flat), right, 2, flat));
  return cases;
}

// For each axis, one array one sample longer along it, and one sample
// shorter where the axis has more than one, the x, y and z array in turn;
// the other two arrays have the right extents. Last, one longer array beside
// two empty ones.
template <int N>
std::vector<result_arrays<N>> arrays_of_wrong_extents(const blitz::TinyVector<int, N>& right) {
  static const char* const names[3] = {"x", "y", "z"};
  std::vector<result_arrays<N>> cases;
  for (int d = 0; d < N; ++d)
    for (int change : {+1, -1}) {
      blitz::TinyVector<int, N> wrong = right;
      wrong(d) += change;
      if (wrong(d) < 1) continue;
      const int odd = static_cast<int>(cases.size() % 3);
      cases.push_back(
          arrays_with_one_odd(std::string(names[odd]) + " of " + extents_text(wrong), right, odd, wrong));
    }
  blitz::TinyVector<int, N> longer = right;
  longer(N - 1) += 1;
  result_arrays<N> beside_empty{"z of " + extents_text(longer) + " beside empty x and y", {}, {}, {}};
  beside_empty.z.resize(longer);
  cases.push_back(beside_empty);
  return cases;
}

}  // namespace test_support
