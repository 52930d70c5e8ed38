/*
 * Builds the lens polarisation matrices from a ray's theta and phi, and the factors of the focal
 * integrand over a THETA x PHI pupil grid. focusing_lens_brackets takes the transposed collecting
 * matrix at each sample and applies it row by row to the pupil field, which
 * uniform_x_polarised_field can supply. Every pupil-grid array must share THETA's extents.
 */
#include "numerics/lens.hpp"

#include <cmath>

namespace vantrel_internal {

// ---- Lens polarisation ------------------------------------------------------

polarisation_matrix collecting_lens_matrix(double theta, double phi) {
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double cp = std::cos(phi);
  const double sp = std::sin(phi);
  // The matrix is symmetric in x and y, so one value fills both [0][1] and [1][0]. At theta = 0
  // every entry reduces to the identity; at theta = pi/2, phi = 0 the rows are (0,0,-1), (0,1,0),
  // (1,0,0), which carry (1,0,0) onto (0,0,1).
  const double off_diagonal = ((-(1 - ct)) * sp) * cp;
  polarisation_matrix r{};
  r.m[0][0] = (cp * cp) * ct + sp * sp;
  r.m[0][1] = off_diagonal;
  r.m[0][2] = (-cp) * st;
  r.m[1][0] = off_diagonal;
  r.m[1][1] = (sp * sp) * ct + cp * cp;
  r.m[1][2] = (-sp) * st;
  r.m[2][0] = st * cp;
  r.m[2][1] = st * sp;
  r.m[2][2] = ct;
  return r;
}

polarisation_matrix focusing_lens_matrix(double theta, double phi) {
  // The focusing lens undoes what the collecting lens does: its matrix is the
  // transpose of the collecting lens's rotation. Only the z row and column
  // differ in sign from the collecting matrix, so for pupil fields without a
  // z component only the focal field's z component changes sign; the result
  // is the textbook Richards-Wolf field up to a constant phase.
  const polarisation_matrix c = collecting_lens_matrix(theta, phi);
  polarisation_matrix r{};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) r.m[row][column] = c.m[column][row];
  return r;
}

// ---- Focal integrand ----------------------------------------------------------

void uniform_x_polarised_field(blitz::Array<std::complex<double>, 2>& Ex,
                               blitz::Array<std::complex<double>, 2>& Ey,
                               blitz::Array<std::complex<double>, 2>& Ez, int rows, int columns) {
  // blitz resize does not keep old values, so each array is filled after it is sized.
  Ex.resize(rows, columns);
  Ex = std::complex<double>(1.0, 0.0);
  Ey.resize(rows, columns);
  Ey = std::complex<double>(0.0, 0.0);
  Ez.resize(rows, columns);
  Ez = std::complex<double>(0.0, 0.0);
}

void focal_exponent_factors(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            double lambda, blitz::Array<std::complex<double>, 2>& exp_arg_x,
                            blitz::Array<std::complex<double>, 2>& exp_arg_y,
                            blitz::Array<std::complex<double>, 2>& exp_arg_z) {
  const std::complex<double> I(0.0, 1.0);
  const double k = 6.283185307179586 / lambda;
  // The outputs take THETA's shape; PHI must have the same extents, since the expressions below
  // combine the two element by element.
  exp_arg_x.resize(THETA.shape());
  exp_arg_y.resize(THETA.shape());
  exp_arg_z.resize(THETA.shape());
  exp_arg_x = ((I * k) * sin(THETA)) * cos(PHI);
  exp_arg_y = ((I * k) * sin(THETA)) * sin(PHI);
  exp_arg_z = (I * k) * cos(THETA);
}

std::complex<double> focal_prefactor(double lambda, double f) {
  const std::complex<double> I(0.0, 1.0);
  return ((I * (1.0 / lambda)) * f) * std::exp((I * f) * (6.283185307179586 / lambda));
}

void focusing_lens_brackets(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            const blitz::Array<std::complex<double>, 2>& Ex,
                            const blitz::Array<std::complex<double>, 2>& Ey,
                            const blitz::Array<std::complex<double>, 2>& Ez,
                            blitz::Array<std::complex<double>, 2>& Bx,
                            blitz::Array<std::complex<double>, 2>& By,
                            blitz::Array<std::complex<double>, 2>& Bz) {
  Bx.resize(THETA.shape());
  By.resize(THETA.shape());
  Bz.resize(THETA.shape());
  for (int a = 0; a < THETA.extent(0); ++a) {
    for (int p = 0; p < THETA.extent(1); ++p) {
      // The matrix is rebuilt at every sample from that sample's own angles; Ex, Ey and Ez are
      // read at THETA's indices, so they need at least its extents. For the field (1, 0, 0) at
      // theta = 0 the brackets are (1, 0, 0).
      const polarisation_matrix m = focusing_lens_matrix(THETA(a, p), PHI(a, p));
      const std::complex<double> ex = Ex(a, p), ey = Ey(a, p), ez = Ez(a, p);
      Bx(a, p) = apply_row(m, 0, ex, ey, ez);
      By(a, p) = apply_row(m, 1, ex, ey, ez);
      Bz(a, p) = apply_row(m, 2, ex, ey, ez);
    }
  }
}

}  // namespace vantrel_internal
