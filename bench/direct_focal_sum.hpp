// The direct focal sum that the programs used before the separated one, kept
// as the reference of the benchmarks: for every focal point r = (x_i, y_j,
// z_k) and component c,
//   E_c(r) = prefactor * sum over pupil samples p of C_c(p) * exp(i (kx x + ky y + kz z)),
// one vectorised sine and cosine per term.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <vector>

class direct_focal_sum {
 public:
  // Copies the pupil samples into contiguous buffers laid out for streaming.
  direct_focal_sum(const blitz::Array<std::complex<double>, 2>& exp_arg_x,
                   const blitz::Array<std::complex<double>, 2>& exp_arg_y,
                   const blitz::Array<std::complex<double>, 2>& exp_arg_z,
                   const blitz::Array<std::complex<double>, 2>& Cx,
                   const blitz::Array<std::complex<double>, 2>& Cy,
                   const blitz::Array<std::complex<double>, 2>& Cz);

  // Fills Ex, Ey, Ez (already sized Nx x Ny x Nz) and prints the progress
  // report before every step of the x loop, then "Done". The points of one x
  // step are shared among all cores.
  void run(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
           const blitz::Array<double, 1>& z, std::complex<double> prefactor,
           blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
           blitz::Array<std::complex<double>, 3>& Ez) const;

  // The points of x step i, without the progress report.
  void compute_plane(int i, const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                     const blitz::Array<double, 1>& z, std::complex<double> prefactor,
                     blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
                     blitz::Array<std::complex<double>, 3>& Ez) const;

 private:
  struct point_sums;
  // Adds pupil samples [first, first + count) to the sums of one focal point.
  void add_block(std::size_t first, std::size_t count, double x, double y, double z, point_sums& sums) const;

  std::vector<double> kx_, ky_, kz_;
  std::vector<double> cx_re_, cx_im_, cy_re_, cy_im_, cz_re_, cz_im_;
};
