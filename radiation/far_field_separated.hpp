// The far-field sum separated along the grid axes. The far-field phase
//   exp(i k (f - s.r)) = exp(i k f) exp(-i k s_x x) exp(-i k s_y y) exp(-i k s_z z)
// separates exactly, and the amplitude M(f s - r) E is expanded in powers of
// r' = r - c around the grid's centre c (far_field_expansion.hpp), so every
// term is a separated exponential sum of moments W E_c x'^l y'^n z'^m:
//   1. for each ring a and power m: Z_{c,m}(a; x, y) = sum over z of
//      W E_c z'^m exp(-i k cos t_a z), a matrix product per ring with rows m,
//      inner index z and columns (c, x, y);
//   2. for each ring a, azimuth p and power n with m + n <= order:
//      Y_{c,m,n}(a, p; x) = sum over y of Z_{c,m} y'^n exp(-i k s_y y), a
//      matrix product per ring and power m with rows (c, x), inner index y and
//      columns (n, p);
//   3. V_{c,l,n,m}(a, p) = sum over x of Y x'^l exp(-i k s_x x);
//   4. the field at (a, p): exp(i k f) / (4 pi) times the sum over monomials
//      of the 3 x 3 expansion coefficient applied to the moments V.
// About 3 Nx Ny Ntheta Nphi (order + 1)(order + 2) / 2 complex multiply-adds
// instead of Nx Ny Nz Ntheta Nphi terms with a square root, a division and a
// sine and cosine each.
//
// The stages run as OpenMP tasks: stage 1 of ring a, in chunks of columns,
// into slot a mod slots, then stages 2 to 4 of ring a, in chunks of
// azimuths, from that slot. The tasks' dependences order them, so stage 1 of
// a ring starts once the ring before it in the same slot is done with it.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <memory>

#include "numerics/work_buffer.hpp"
#include "radiation/far_field_expansion.hpp"

namespace vantrel_internal {

class step_progress;

class far_field_separated {
 public:
  // Shares the storage of the arrays and reserves the table of moments.
  far_field_separated(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                      const blitz::Array<double, 1>& z, const blitz::Array<double, 3>& weights,
                      const blitz::Array<std::complex<double>, 3>& Ex,
                      const blitz::Array<std::complex<double>, 3>& Ey,
                      const blitz::Array<std::complex<double>, 3>& Ez, const double centre[3]);
  ~far_field_separated();
  far_field_separated(const far_field_separated&) = delete;
  far_field_separated& operator=(const far_field_separated&) = delete;

  // The moments W E_c of the grid plane x = x(ix) into the table; planes may
  // be taken by different threads at once.
  void transpose_plane(int ix);

  // The expansion to `order` and the stage-1 slots for n_theta rings.
  void prepare(int order, int n_theta);
  // Fills Fx, Fy, Fz (Ntheta x Nphi) on all cores, once every plane is in the
  // table and prepare has run. Every sample is computed by one task in a
  // fixed order, so the result does not depend on the number of threads.
  // progress hears when the work of each ring begins.
  void compute(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f, double k,
               blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
               blitz::Array<std::complex<double>, 2>& Fz, step_progress& progress);

  // Complex multiply-adds of the whole sum, for choosing between the methods.
  static double work(int nx, int ny, int nz, int n_theta, int n_phi, int order);
  // Bytes of the shared tables and of the scratch of `threads` threads.
  static long long work_bytes(long long nx, long long ny, long long nz, long long n_theta, long long n_phi,
                              int order, int threads);

 private:
  struct scratch;
  // Stage 1 of one ring for one chunk of columns, into the ring's slot.
  void contract_z(int ring, int chunk, double k, const blitz::Array<double, 1>& theta, scratch& s);
  // Stages 2 to 4 of one ring for one chunk of azimuths, from the ring's slot.
  void contract_xy(int ring, int chunk, const blitz::Array<double, 1>& theta,
                   const blitz::Array<double, 1>& phi, double f, double k,
                   blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
                   blitz::Array<std::complex<double>, 2>& Fz, scratch& s);
  void combine(int ring, int first, int count, const double (*direction)[3], double f, double k,
               blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
               blitz::Array<std::complex<double>, 2>& Fz, scratch& s) const;

  blitz::Array<double, 1> x_, y_, z_;
  blitz::Array<double, 3> weights_;
  blitz::Array<std::complex<double>, 3> Ex_, Ey_, Ez_;
  double centre_[3];
  // Counts and offsets in the tables are sizes: 3 Nx Ny alone may pass the
  // largest int on a grid that fits in memory.
  std::ptrdiff_t nx_, ny_, nz_, columns_;  // columns_: 3 Nx Ny rounded up for the product
  std::unique_ptr<amplitude_expansion> expansion_;
  // Moments W E_c in planes of Nz rows by columns_ columns (c, x, y).
  work_buffer moments_;
  double *moments_re_ = nullptr, *moments_im_ = nullptr;
  // Stage 1 of a few rings, one slot each: rows (slot, m), columns (c, x, y).
  work_buffer stage1_;
  double *stage1_re_ = nullptr, *stage1_im_ = nullptr;
  int slots_ = 1;
};

}  // namespace vantrel_internal
