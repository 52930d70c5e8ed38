// The sizes that the memory counts of the programs are made of, shared by
// the focus and the radiation programs' counts.
#pragma once

#include <cmath>
#include <complex>

#include "parameters/vantrel_parameters.hpp"

namespace memory_terms {

inline constexpr double real_bytes = sizeof(double);
inline constexpr double complex_bytes = sizeof(std::complex<double>);
// The array file reader's block of text (it grows only for a number longer
// than a block).
inline constexpr double array_file_text_bytes = 1 << 20;

// The programs place every array of a huge page or more on whole huge pages
// (programs/huge_page_allocation.cpp), so it takes its size rounded up to them.
inline constexpr double huge_page_bytes = 2 << 20;
inline double array_bytes(double bytes) {
  return bytes < huge_page_bytes ? bytes : std::ceil(bytes / huge_page_bytes) * huge_page_bytes;
}
// `count` arrays of `elements` real or complex numbers.
inline double real_arrays(double count, double elements) {
  return count * array_bytes(real_bytes * elements);
}
inline double complex_arrays(double count, double elements) {
  return count * array_bytes(complex_bytes * elements);
}

inline double focal_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Nx) * static_cast<double>(p.Ny) * static_cast<double>(p.Nz);
}

inline double pupil_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Ntheta) * static_cast<double>(p.Nphi);
}

inline double axes_bytes(const vantrel_parameters& p) {
  return real_bytes * (static_cast<double>(p.Nx) + p.Ny + p.Nz + p.Ntheta + p.Nphi);
}

// Three complex components over the focal grid or the pupil.
inline double focal_field_bytes(const vantrel_parameters& p) { return complex_arrays(3, focal_points(p)); }
inline double pupil_field_bytes(const vantrel_parameters& p) { return complex_arrays(3, pupil_points(p)); }

}  // namespace memory_terms
