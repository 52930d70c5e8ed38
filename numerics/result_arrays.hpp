// The caller's arrays that a calculator copies its result field into: an
// array without elements is sized to the result, any other must have the
// result's extents already, so that the copy neither reads nor writes outside
// either array.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <sstream>

namespace vantrel_internal {

// Ends the process with "Input error: Result matrices should be of size
// <n1> x <n2>[ x <n3>] or empty" unless each of the three arrays has no
// element or has the given extents. Called before the calculation, so that a
// wrong array costs no work.
void require_result_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& a_x,
                            const blitz::Array<std::complex<double>, 2>& a_y,
                            const blitz::Array<std::complex<double>, 2>& a_z, int rows, int columns);
void require_result_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& a_x,
                            const blitz::Array<std::complex<double>, 3>& a_y,
                            const blitz::Array<std::complex<double>, 3>& a_z, int n1, int n2, int n3);

// Copies the result field (from_x, from_y, from_z) element by element into
// the caller's arrays, sizing those without elements first; an array of other
// extents ends the process as require_result_extents does. The caller's
// arrays keep storage of their own, shared with nothing of the calculator.
void copy_result_field(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& from_x,
                       const blitz::Array<std::complex<double>, 2>& from_y,
                       const blitz::Array<std::complex<double>, 2>& from_z,
                       blitz::Array<std::complex<double>, 2>& into_x,
                       blitz::Array<std::complex<double>, 2>& into_y,
                       blitz::Array<std::complex<double>, 2>& into_z);
void copy_result_field(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& from_x,
                       const blitz::Array<std::complex<double>, 3>& from_y,
                       const blitz::Array<std::complex<double>, 3>& from_z,
                       blitz::Array<std::complex<double>, 3>& into_x,
                       blitz::Array<std::complex<double>, 3>& into_y,
                       blitz::Array<std::complex<double>, 3>& into_z);

}  // namespace vantrel_internal
