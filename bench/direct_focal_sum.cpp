/*
 * Sums the focal field point by point over every pupil sample. The constructor copies the six
 * pupil arrays into nine flat double vectors that share one sample index. run walks the x planes,
 * reporting progress before each, and calls compute_plane. compute_plane cuts the plane's y-z
 * points into tiles of eight that OpenMP threads take one at a time. For each tile it feeds blocks
 * of 256 samples to add_block once per point, then scales each point's sums by the prefactor.
 */
#include "bench/direct_focal_sum.hpp"

#include <algorithm>

#include "numerics/fast_trig.hpp"
#include "numerics/progress.hpp"

using namespace vantrel_internal;

namespace {

// Pupil samples per pass: their nine doubles each stay in the first-level
// cache while every point of a tile uses them.
constexpr std::size_t block_size = 256;
// Focal points per work item shared out among the cores.
constexpr int tile_size = 8;

// Row-major copy of the real or imaginary parts of a complex pupil array.
std::vector<double> parts(const blitz::Array<std::complex<double>, 2>& a, bool imaginary) {
  // Rows outer, columns inner: index q picks the same pupil sample in all nine vectors only if the
  // six arrays share one shape.
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(a.size()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j) out.push_back(imaginary ? a(i, j).imag() : a(i, j).real());
  return out;
}

}  // namespace

// Running real and imaginary sums of the three components at one focal point, all starting at
// zero.
struct direct_focal_sum::point_sums {
  double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
};

direct_focal_sum::direct_focal_sum(const blitz::Array<std::complex<double>, 2>& exp_arg_x,
                                   const blitz::Array<std::complex<double>, 2>& exp_arg_y,
                                   const blitz::Array<std::complex<double>, 2>& exp_arg_z,
                                   const blitz::Array<std::complex<double>, 2>& Cx,
                                   const blitz::Array<std::complex<double>, 2>& Cy,
                                   const blitz::Array<std::complex<double>, 2>& Cz)
    // The exponent factors are purely imaginary: i k sin(theta) cos(phi) and so on.
    : kx_(parts(exp_arg_x, true)),
      ky_(parts(exp_arg_y, true)),
      kz_(parts(exp_arg_z, true)),
      cx_re_(parts(Cx, false)),
      cx_im_(parts(Cx, true)),
      cy_re_(parts(Cy, false)),
      cy_im_(parts(Cy, true)),
      cz_re_(parts(Cz, false)),
      cz_im_(parts(Cz, true)) {}

// The compiler builds one copy of this method per listed architecture and picks one at load time
// from the processor's features.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void
direct_focal_sum::add_block(std::size_t first, std::size_t count, double x, double y, double z,
                            point_sums& sums) const {
  // The stack arrays hold block_size entries, so callers keep count at most block_size; a count of
  // zero adds nothing.
  if (count == 0) return;
  double angle[block_size], s[block_size], c[block_size];
  const double *kx = &kx_[first], *ky = &ky_[first], *kz = &kz_[first];
  // exp(i k.r): the exponential of the summed exponent, for every pupil sample.
#pragma omp simd
  for (std::size_t q = 0; q < count; ++q) angle[q] = (kx[q] * x + ky[q] * y) + kz[q] * z;
  sincos_block(angle, s, c, count);

  const double *xr = &cx_re_[first], *xi = &cx_im_[first], *yr = &cy_re_[first], *yi = &cy_im_[first],
               *zr = &cz_re_[first], *zi = &cz_im_[first];
  // Local accumulators let the simd reduction hold them in registers; each block's total is added
  // to the point's sums once.
  double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
#pragma omp simd reduction(+ : ex_re, ex_im, ey_re, ey_im, ez_re, ez_im)
  for (std::size_t q = 0; q < count; ++q) {
    // Real and imaginary parts of C times (c + i s), with s and c as sine and cosine of the angle.
    ex_re += xr[q] * c[q] - xi[q] * s[q];
    ex_im += xr[q] * s[q] + xi[q] * c[q];
    ey_re += yr[q] * c[q] - yi[q] * s[q];
    ey_im += yr[q] * s[q] + yi[q] * c[q];
    ez_re += zr[q] * c[q] - zi[q] * s[q];
    ez_im += zr[q] * s[q] + zi[q] * c[q];
  }
  sums.ex_re += ex_re, sums.ex_im += ex_im;
  sums.ey_re += ey_re, sums.ey_im += ey_im;
  sums.ez_re += ez_re, sums.ez_im += ez_im;
}

void direct_focal_sum::run(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                           const blitz::Array<double, 1>& z, std::complex<double> prefactor,
                           blitz::Array<std::complex<double>, 3>& Ex,
                           blitz::Array<std::complex<double>, 3>& Ey,
                           blitz::Array<std::complex<double>, 3>& Ez) const {
  // Kept in long long so large grids do not overflow int: 61 x 121 gives 7381 points per plane and
  // 450241 in all for 61 planes.
  const long long plane = static_cast<long long>(y.extent(0)) * z.extent(0);
  const long long total = x.extent(0) * plane;
  for (int i = 0; i < x.extent(0); ++i) {
    // The 1-based index of the plane's first point, so plane 0 reports 1 of total.
    report_progress(i * plane + 1, total);
    compute_plane(i, x, y, z, prefactor, Ex, Ey, Ez);
  }
  report_done();
}

void direct_focal_sum::compute_plane(int i, const blitz::Array<double, 1>& x,
                                     const blitz::Array<double, 1>& y, const blitz::Array<double, 1>& z,
                                     std::complex<double> prefactor,
                                     blitz::Array<std::complex<double>, 3>& Ex,
                                     blitz::Array<std::complex<double>, 3>& Ey,
                                     blitz::Array<std::complex<double>, 3>& Ez) const {
  const int nz = z.extent(0);
  const int plane = y.extent(0) * nz;
  // Rounded up: a plane of 7381 points gives 923 tiles, the last holding 5.
  const int tiles = (plane + tile_size - 1) / tile_size;
  const std::size_t samples = kx_.size();
  // Each point is summed by one thread in a fixed order, so the result does
  // not depend on the number of threads.
#pragma omp parallel for schedule(dynamic, 1)
  for (int t = 0; t < tiles; ++t) {
    const int first = t * tile_size, count = std::min(tile_size, plane - first);
    point_sums sums[tile_size];
    // Blocks outside and points inside, so one block's samples stay cached while all points of the
    // tile use them.
    for (std::size_t p = 0; p < samples; p += block_size) {
      const std::size_t n = std::min(block_size, samples - p);
      for (int m = 0; m < count; ++m)
        add_block(p, n, x(i), y((first + m) / nz), z((first + m) % nz), sums[m]);
    }
    for (int m = 0; m < count; ++m) {
      // The point index is j * nz + k: with nz = 121, index 130 gives j = 1, k = 9.
      const int j = (first + m) / nz, k = (first + m) % nz;
      Ex(i, j, k) = prefactor * std::complex<double>(sums[m].ex_re, sums[m].ex_im);
      Ey(i, j, k) = prefactor * std::complex<double>(sums[m].ey_re, sums[m].ey_im);
      Ez(i, j, k) = prefactor * std::complex<double>(sums[m].ez_re, sums[m].ez_im);
    }
  }
}
