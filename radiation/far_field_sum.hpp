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
#include <cstddef>
#include <vector>

class far_field_sum {
 public:
  // Copies the grid coordinates and the dipole moments, each moment already
  // multiplied by its Simpson weight, into contiguous buffers in grid order.
  far_field_sum(const blitz::Array<double, 3>& X, const blitz::Array<double, 3>& Y,
                const blitz::Array<double, 3>& Z, const blitz::Array<double, 3>& weights,
                const blitz::Array<std::complex<double>, 3>& Ex,
                const blitz::Array<std::complex<double>, 3>& Ey,
                const blitz::Array<std::complex<double>, 3>& Ez);

  // Fills Ex, Ey, Ez (already sized Ntheta x Nphi) with the far field at
  // every (theta(i), phi(j)) on the sphere of radius f, printing the progress
  // report before every step of the theta loop, then "Done".
  void run(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f, double lambda,
           blitz::Array<std::complex<double>, 2>& Ex, blitz::Array<std::complex<double>, 2>& Ey,
           blitz::Array<std::complex<double>, 2>& Ez) const;

  // The sphere points of theta step i, without the progress report. The
  // points of one ring are shared among all cores.
  void compute_ring(int i, const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                    double k, blitz::Array<std::complex<double>, 2>& Ex,
                    blitz::Array<std::complex<double>, 2>& Ey,
                    blitz::Array<std::complex<double>, 2>& Ez) const;

 private:
  struct sphere_point {
    double sx, sy, sz;  // the point f s on the sphere
    double ux, uy, uz;  // the direction s
    double k, fk;
  };
  struct point_sums {
    double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
  };
  // Grid points per pass, kept in the first-level cache, with their phases.
  static constexpr std::size_t block_size = 256;
  struct block_scratch {
    double phase[block_size], sines[block_size], cosines[block_size];
  };
  static sphere_point make_point(double theta, double phi, double f, double k);
  // Adds grid points [first, first + count) to the sums of one sphere point.
  void add_block(std::size_t first, std::size_t count, const sphere_point& point, block_scratch& scratch,
                 point_sums& sums) const;

  std::vector<double> gx_, gy_, gz_;
  std::vector<double> mx_re_, mx_im_, my_re_, my_im_, mz_re_, mz_im_;
};
