// The far-field sum of a volume of dipoles. At the point f s of the sphere of
// radius f, with s = (sin t cos p, sin t sin p, cos t), each grid point r with
// weighted moment E = W * E_dipole(r) adds
//   exp(i P) (R^2 E - (E.d) d) / (4 pi R^3),  d = f s - r,  R = |d|,
// where the amplitude uses the exact distance R and the phase its far-field
// form P = k (f - s.r).
//
// Two methods: the sum separated along the grid axes with the amplitude
// expanded in powers of the grid point (far_field_separated.hpp), at the
// lowest order whose truncation bound stays below 1e-13 of
// sum W |E| / (4 pi f), and the direct sum term by term (far_field_direct.hpp)
// where no order up to the largest offered gets there (f not much larger
// than the grid, a grid point on or near the sphere, a field that is not
// finite) or where it is the cheaper of the two (a thin grid).
#pragma once

#include <blitz/array.h>

#include <complex>

#include "numerics/progress.hpp"

namespace vantrel_internal {

enum class far_field_method { direct, separated };

struct far_field_plan {
  far_field_method method = far_field_method::direct;
  int order = 0;  // of the amplitude expansion, for the separated sum
};

class far_field_sum {
 public:
  // Shares the storage of the arrays, which must stay unchanged while the sum
  // runs. x, y, z are the axes of the grid that weights and the fields sample.
  far_field_sum(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                const blitz::Array<double, 1>& z, const blitz::Array<double, 3>& weights,
                const blitz::Array<std::complex<double>, 3>& Ex,
                const blitz::Array<std::complex<double>, 3>& Ey,
                const blitz::Array<std::complex<double>, 3>& Ez);

  // Fills Fx, Fy, Fz (already sized Ntheta x Nphi) with the far field at
  // every (theta(i), phi(j)) on the sphere of radius f, on all cores, printing
  // the progress report of every theta step in order, then "Done". The result
  // does not depend on the number of threads.
  void run(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f, double lambda,
           blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
           blitz::Array<std::complex<double>, 2>& Fz) const;

  // The method that run takes for these sphere points.
  far_field_plan choose_plan(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi,
                             double f) const;

  // The far field by the given method, without the progress report.
  void compute(const far_field_plan& plan, const blitz::Array<double, 1>& theta,
               const blitz::Array<double, 1>& phi, double f, double lambda,
               blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
               blitz::Array<std::complex<double>, 2>& Fz) const;

  // Bytes of work storage that a run holds at most on an nx x ny x nz grid
  // with n_theta x n_phi sphere points and `threads` threads, whichever method
  // it takes, besides the dipole field, the weights and the far field.
  static long long work_bytes(long long nx, long long ny, long long nz, long long n_theta, long long n_phi,
                              int threads);

 private:
  struct shared_state;
  void scan_planes(shared_state& state) const;
  void bound_plane(int ix, shared_state& state) const;
  void decide(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
              shared_state& state) const;
  void choose_order(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                    shared_state& state) const;
  void sum(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f, double lambda,
           blitz::Array<std::complex<double>, 2>& Fx, blitz::Array<std::complex<double>, 2>& Fy,
           blitz::Array<std::complex<double>, 2>& Fz, shared_state& state) const;

  blitz::Array<double, 1> x_, y_, z_;
  blitz::Array<double, 3> weights_;
  blitz::Array<std::complex<double>, 3> Ex_, Ey_, Ez_;
};

}  // namespace vantrel_internal
