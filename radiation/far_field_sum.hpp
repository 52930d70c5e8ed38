// The far-field sum of a volume of dipoles. At the point f s of the sphere of
// radius f, with s = (sin t cos p, sin t sin p, cos t), each grid point r with
// weighted moment E = W * E_dipole(r) adds
//   exp(i P) (R^2 E - (E.d) d) / (4 pi R^3),  d = f s - r,  R = |d|,
// where the amplitude uses the exact distance R and the phase its far-field
// form P = k (f - s.r). Each component is formed as one bracket, for x
// -Ex (dy^2 + dz^2) + Ey dx dy + Ez dx dz, times G = -exp(i P) / (4 pi R^3).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <vector>

class far_field_sum {
 public:
  // Copies the grid coordinates and the dipole moments, each moment already
  // multiplied by its Simpson weight, into contiguous buffers in grid order.
  far_field_sum(const blitz::Array<double, 3>& X, const blitz::Array<double, 3>& Y, const blitz::Array<double, 3>& Z,
                const blitz::Array<double, 3>& weights, const blitz::Array<std::complex<double>, 3>& Ex,
                const blitz::Array<std::complex<double>, 3>& Ey, const blitz::Array<std::complex<double>, 3>& Ez);

  // Fills Ex, Ey, Ez (already sized Ntheta x Nphi) with the far field at
  // every (theta(i), phi(j)) on the sphere of radius f, printing the progress
  // report before every step of the theta loop, then "Done".
  void run(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f, double lambda,
           blitz::Array<std::complex<double>, 2>& Ex, blitz::Array<std::complex<double>, 2>& Ey,
           blitz::Array<std::complex<double>, 2>& Ez) const;

  // The three sums at the sphere point in direction (theta, phi).
  void sum_at(double theta, double phi, double f, double k, std::complex<double>& ex, std::complex<double>& ey,
              std::complex<double>& ez) const;

 private:
  std::vector<double> gx_, gy_, gz_;
  std::vector<double> mx_re_, mx_im_, my_re_, my_im_, mz_re_, mz_im_;
};
