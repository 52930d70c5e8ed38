// The lens physics the calculators share: the polarisation matrices of the
// focusing and collecting lenses, the default pupil field, and the factors of
// the focal integrand (exponent factors, prefactor, brackets).
#pragma once

#include <blitz/array.h>

#include <complex>

namespace vantrel_internal {

// ---- Lens polarisation ------------------------------------------------------

// Real 3 x 3 matrix, m[row][column].
struct polarisation_matrix {
  double m[3][3];
};

// The collecting lens: the rotation by -theta about (-sin phi, cos phi, 0),
// which carries the ray direction (sin theta cos phi, sin theta sin phi,
// cos theta) onto the z axis and the field with it.
polarisation_matrix collecting_lens_matrix(double theta, double phi);

// The focusing lens: the inverse (transpose) of the collecting lens's matrix,
// the rotation by +theta that carries the z axis onto the ray direction s.
// With the phase exp(+i k s.r) each pupil sample is then a plane wave along s
// whose field is transverse to s, as in the Richards-Wolf integral.
polarisation_matrix focusing_lens_matrix(double theta, double phi);

// Row `row` of m applied to (ex, ey, ez), each entry multiplied into its component.
inline std::complex<double> apply_row(const polarisation_matrix& m, int row, std::complex<double> ex,
                                      std::complex<double> ey, std::complex<double> ez) {
  return (ex * m.m[row][0] + ey * m.m[row][1]) + ez * m.m[row][2];
}

// ---- Focal integrand ----------------------------------------------------------

// The default pupil field: rows x columns of (1, 0), (0, 0), (0, 0), a uniform
// field polarised along x.
void uniform_x_polarised_field(blitz::Array<std::complex<double>, 2>& Ex,
                               blitz::Array<std::complex<double>, 2>& Ey,
                               blitz::Array<std::complex<double>, 2>& Ez, int rows, int columns);
// i k sin(theta) cos(phi), i k sin(theta) sin(phi) and i k cos(theta) over a
// pupil grid, k = 2 pi / lambda: the exponent of exp(+i k s.r) is their sum
// weighted with x, y and z.
void focal_exponent_factors(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            double lambda, blitz::Array<std::complex<double>, 2>& exp_arg_x,
                            blitz::Array<std::complex<double>, 2>& exp_arg_y,
                            blitz::Array<std::complex<double>, 2>& exp_arg_z);
// (i f / lambda) exp(i k f), the factor of every focal sample.
std::complex<double> focal_prefactor(double lambda, double f);
// B_c = row c of the focusing lens's matrix applied to the pupil field, at
// every sample of a pupil grid; the brackets take the grid's extents.
void focusing_lens_brackets(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            const blitz::Array<std::complex<double>, 2>& Ex,
                            const blitz::Array<std::complex<double>, 2>& Ey,
                            const blitz::Array<std::complex<double>, 2>& Ez,
                            blitz::Array<std::complex<double>, 2>& Bx,
                            blitz::Array<std::complex<double>, 2>& By,
                            blitz::Array<std::complex<double>, 2>& Bz);

}  // namespace vantrel_internal
