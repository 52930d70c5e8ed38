/*
 * Checks the caller's three result arrays against the result's extents and copies a result field
 * into them. The public overloads for two and three dimensions forward to templates:
 * require_fitting tests each array with fits and reports a fatal input error on a mismatch.
 * copy_field runs that same test before copy_into sizes each empty array and copies the elements.
 */
#include "numerics/result_arrays.hpp"

#include "numerics/messages.hpp"

namespace vantrel_internal {

namespace {

using cplx = std::complex<double>;

template <int N>
bool fits(const blitz::Array<cplx, N>& a, const blitz::TinyVector<int, N>& extents) {
  // An array with no element passes whatever its extents, since copy_into will size it; a 0 x 5
  // array counts as empty too.
  if (a.size() == 0) return true;
  for (int d = 0; d < N; ++d)
    if (a.extent(d) != extents(d)) return false;
  return true;
}

template <int N>
void require_fitting(std::stringstream& err_stream, const blitz::Array<cplx, N>& a_x,
                     const blitz::Array<cplx, N>& a_y, const blitz::Array<cplx, N>& a_z,
                     const blitz::TinyVector<int, N>& extents) {
  if (fits(a_x, extents) && fits(a_y, extents) && fits(a_z, extents)) return;
  reset_stream(err_stream);
  // For extents (3, 4) the message reads "Input error: Result matrices should be of size 3 x 4 or
  // empty".
  err_stream << "Input error: Result matrices should be of size " << extents(0);
  for (int d = 1; d < N; ++d) err_stream << " x " << extents(d);
  err_stream << " or empty\n";
  print_fatal_error(err_stream.str());
}

template <int N>
void copy_into(const blitz::Array<cplx, N>& from, blitz::Array<cplx, N>& into) {
  // resize gives the empty array storage of the result's shape; the assignment then copies element
  // by element rather than sharing from's data.
  if (into.size() == 0) into.resize(from.shape());
  into = from;
}

template <int N>
void copy_field(std::stringstream& err_stream, const blitz::Array<cplx, N>& from_x,
                const blitz::Array<cplx, N>& from_y, const blitz::Array<cplx, N>& from_z,
                blitz::Array<cplx, N>& into_x, blitz::Array<cplx, N>& into_y, blitz::Array<cplx, N>& into_z) {
  // The required extents are those of from_x; the y and z components are copied against that same
  // shape.
  require_fitting(err_stream, into_x, into_y, into_z, from_x.shape());
  copy_into(from_x, into_x);
  copy_into(from_y, into_y);
  copy_into(from_z, into_z);
}

}  // namespace

void require_result_extents(std::stringstream& err_stream, const blitz::Array<cplx, 2>& a_x,
                            const blitz::Array<cplx, 2>& a_y, const blitz::Array<cplx, 2>& a_z, int rows,
                            int columns) {
  require_fitting<2>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 2>(rows, columns));
}

void require_result_extents(std::stringstream& err_stream, const blitz::Array<cplx, 3>& a_x,
                            const blitz::Array<cplx, 3>& a_y, const blitz::Array<cplx, 3>& a_z, int n1,
                            int n2, int n3) {
  require_fitting<3>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 3>(n1, n2, n3));
}

void copy_result_field(std::stringstream& err_stream, const blitz::Array<cplx, 2>& from_x,
                       const blitz::Array<cplx, 2>& from_y, const blitz::Array<cplx, 2>& from_z,
                       blitz::Array<cplx, 2>& into_x, blitz::Array<cplx, 2>& into_y,
                       blitz::Array<cplx, 2>& into_z) {
  copy_field(err_stream, from_x, from_y, from_z, into_x, into_y, into_z);
}

void copy_result_field(std::stringstream& err_stream, const blitz::Array<cplx, 3>& from_x,
                       const blitz::Array<cplx, 3>& from_y, const blitz::Array<cplx, 3>& from_z,
                       blitz::Array<cplx, 3>& into_x, blitz::Array<cplx, 3>& into_y,
                       blitz::Array<cplx, 3>& into_z) {
  copy_field(err_stream, from_x, from_y, from_z, into_x, into_y, into_z);
}

}  // namespace vantrel_internal
