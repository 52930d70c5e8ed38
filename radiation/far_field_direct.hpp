// The far-field sum term by term: for one sphere point, one pass over every
// grid point with its exact distance and far-field phase, vectorised. It is
// the method for records where the amplitude expansion does not converge fast
// enough (f not much larger than the grid, a grid point on the sphere, a field
// that is not finite).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <vector>

namespace vantrel_internal {

class far_field_direct {
 public:
  // Copies the grid coordinates and the dipole moments, each moment already
  // multiplied by its Simpson weight, into contiguous buffers in grid order.
  far_field_direct(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                   const blitz::Array<double, 1>& z, const blitz::Array<double, 3>& weights,
                   const blitz::Array<std::complex<double>, 3>& Ex,
                   const blitz::Array<std::complex<double>, 3>& Ey,
                   const blitz::Array<std::complex<double>, 3>& Ez);

  // The far field at the sphere point (theta, phi) of radius f, summed in
  // grid order by the calling thread alone.
  void point(double theta, double phi, double f, double k, std::complex<double> field[3]) const;

  // Bytes of the copies for an nx x ny x nz grid.
  static long long work_bytes(long long nx, long long ny, long long nz);

 private:
  struct sphere_point {
    double sx, sy, sz;  // the point f s on the sphere
    double ux, uy, uz;  // the direction s
    double k;
  };
  struct point_sums {
    double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
  };
  // Grid points per pass, kept in the first-level cache, with their phases.
  static constexpr std::size_t block_size = 256;
  struct block_scratch {
    double phase[block_size], sines[block_size], cosines[block_size];
  };
  // Adds grid points [first, first + count) to the sums of one sphere point.
  void add_block(std::size_t first, std::size_t count, const sphere_point& point, block_scratch& scratch,
                 point_sums& sums) const;

  std::vector<double> gx_, gy_, gz_;
  std::vector<double> mx_re_, mx_im_, my_re_, my_im_, mz_re_, mz_im_;
};

}  // namespace vantrel_internal
