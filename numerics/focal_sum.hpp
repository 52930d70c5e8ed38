// The focal sum shared by the focal-field calculators: for every focal point
// r = (x_i, y_j, z_k) and component c,
//   E_c(r) = prefactor * sum over pupil samples (a, p) of C_c(a, p) exp(i (kx x + ky y + kz z)),
// where (kx, ky, kz)(a, p) is the imaginary part of the exponent factors and
// C_c the amplitude with every weight already multiplied in.
//
// The pupil is a grid of rings a (one polar angle, so kz depends on a alone)
// by azimuths p, and the focal grid is a product of axes, so the exponential
// separates, exp(i kx x) exp(i ky y) exp(i kz z), and the sum is taken in two
// exact stages, both complex matrix products:
//   R_c(a; x, y) = sum over p of [C_c(a, p) exp(i kx x)] exp(i ky y),
//   E_c(x, y, z) = prefactor * sum over a of R_c(a; x, y) exp(i kz(a) z).
// That is Nx Ny Ntheta (Nphi + Nz) terms instead of Nx Ny Nz Ntheta Nphi.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <vector>

#include "numerics/progress.hpp"

namespace vantrel_internal {

class focal_sum {
 public:
  // Copies the pupil samples. kz must be the same along every row (ring) of
  // exp_arg_z, as it is for every polar-angle grid.
  focal_sum(const blitz::Array<std::complex<double>, 2>& exp_arg_x,
            const blitz::Array<std::complex<double>, 2>& exp_arg_y,
            const blitz::Array<std::complex<double>, 2>& exp_arg_z,
            const blitz::Array<std::complex<double>, 2>& Cx, const blitz::Array<std::complex<double>, 2>& Cy,
            const blitz::Array<std::complex<double>, 2>& Cz);

  // Fills Ex, Ey, Ez (already sized Nx x Ny x Nz, every element written) on all
  // cores, printing the progress report of every step of the x loop, in
  // order, then "Done". The result does not depend on the number of threads.
  void run(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
           const blitz::Array<double, 1>& z, std::complex<double> prefactor,
           blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
           blitz::Array<std::complex<double>, 3>& Ez) const;

  // The same field without the progress report.
  void compute(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
               const blitz::Array<double, 1>& z, std::complex<double> prefactor,
               blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
               blitz::Array<std::complex<double>, 3>& Ez) const;

  // Bytes of the work tables and per-thread scratch that a run on this focal
  // grid and pupil holds at most, besides the fields themselves.
  static double work_bytes(double nx, double ny, double nz, double n_theta, double n_phi, int threads);

 private:
  struct plan;
  struct ring_group;
  struct scratch;
  struct run_state;
  struct tile_extent {
    int x0, planes;         // first x plane and plane count
    int y0, rows, columns;  // first y row, row count and row count padded for the product
  };
  plan make_plan(int nx, int ny, int nz) const;
  void prepare(const plan& p, scratch& s) const;
  void calculate(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                 const blitz::Array<double, 1>& z, std::complex<double> prefactor,
                 blitz::Array<std::complex<double>, 3>* (&E)[3], progress_report report) const;
  // The threads of the calling parallel region sum the rings of one group
  // into every tile.
  void sum_group(run_state& r, const ring_group& g, scratch& s) const;
  // The last x step that the progress report may call begun when the tile
  // `tile` of group g begins: the steps follow the work of all groups.
  int step_begun(const plan& p, const ring_group& g, int tile) const;
  // The exponentials of one ring of the group, into its place `slot`.
  void fill_ring_tables(run_state& r, const ring_group& g, int slot, std::vector<double>& angle) const;
  void sum_tile(const run_state& r, const ring_group& g, int index, scratch& s) const;
  // One ring's R for the tile, into its column of the tile's R.
  void add_ring(const run_state& r, const ring_group& g, const tile_extent& tile, int slot, scratch& s) const;
  void store_tile(const run_state& r, const ring_group& g, const tile_extent& tile, const scratch& s) const;

  int n_theta_, n_phi_;
  std::vector<double> kx_, ky_, kz_;  // kz_ one per ring
  std::vector<double> c_re_[3], c_im_[3];
};

}  // namespace vantrel_internal
