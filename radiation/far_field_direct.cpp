/*
 * Evaluates the far-field sum term by term. The constructor flattens the grid into contiguous
 * coordinate buffers and the weighted dipole moments into separate real and imaginary buffers, all
 * in the same i, j, k order, so index q names one grid point in every buffer. point() fills a
 * sphere_point for one (theta, phi) and walks the buffers in block_size pieces through add_block,
 * which adds into point_sums. It then applies the common phase exp(i k f). point() is const and
 * keeps its scratch and sums on its own stack.
 */
#include "radiation/far_field_direct.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/fast_trig.hpp"

namespace vantrel_internal {

namespace {

// 4 pi, the denominator of the radiated amplitude in add_block.
const double four_pi = 12.566370614359172;

// Grid-order real and imaginary parts of w * a.
void weighted_parts(const blitz::Array<std::complex<double>, 3>& a, const blitz::Array<double, 3>& w,
                    std::vector<double>& re, std::vector<double>& im) {
  // Reserving first stops push_back from reallocating. The loops run k fastest, which matches the
  // coordinate order built in the constructor.
  re.reserve(static_cast<size_t>(a.numElements()));
  im.reserve(static_cast<size_t>(a.numElements()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j)
      for (int k = 0; k < a.extent(2); ++k) {
        // The Simpson weight is folded into the moment once here, so the per-point sum needs no
        // weight array.
        const std::complex<double> m = a(i, j, k) * w(i, j, k);
        re.push_back(m.real());
        im.push_back(m.imag());
      }
}

}  // namespace

far_field_direct::far_field_direct(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                                   const blitz::Array<double, 1>& z, const blitz::Array<double, 3>& weights,
                                   const blitz::Array<std::complex<double>, 3>& Ex,
                                   const blitz::Array<std::complex<double>, 3>& Ey,
                                   const blitz::Array<std::complex<double>, 3>& Ez) {
  const size_t points = static_cast<size_t>(weights.numElements());
  for (auto* g : {&gx_, &gy_, &gz_}) g->reserve(points);
  for (int i = 0; i < x.extent(0); ++i)
    for (int j = 0; j < y.extent(0); ++j)
      for (int k = 0; k < z.extent(0); ++k) {
        gx_.push_back(x(i));
        gy_.push_back(y(j));
        gz_.push_back(z(k));
      }
  weighted_parts(Ex, weights, mx_re_, mx_im_);
  weighted_parts(Ey, weights, my_re_, my_im_);
  weighted_parts(Ez, weights, mz_re_, mz_im_);
}

long long far_field_direct::work_bytes(long long nx, long long ny, long long nz) {
  // Nine arrays of 8-byte doubles per grid point: three coordinates and six moment parts. A 100 x
  // 100 x 100 grid gives 72,000,000 bytes.
  return 9 * 8 * nx * ny * nz;
}

// target_clones builds this function for three instruction-set levels and chooses one when the
// program loads, based on the running CPU. The simd loops then get wider vectors where the CPU
// supports them.
__attribute__((target_clones("arch=x86-64-v4", "arch=x86-64-v3", "default"))) void
far_field_direct::add_block(std::size_t first, std::size_t count, const sphere_point& point,
                            block_scratch& scratch, point_sums& sums) const {
  double* phase = scratch.phase;
  double* s = scratch.sines;
  double* c = scratch.cosines;
  const double *gx = &gx_[first], *gy = &gy_[first], *gz = &gz_[first];
  // The phase uses the far-field form of the distance, k (f - s.r). Its
  // common part exp(i k f) multiplies the whole sum: added to each term, the
  // large k f would round away the low digits of k s.r (5e-10 of the peak at
  // f = 1e6 um).
#pragma omp simd
  for (std::size_t q = 0; q < count; ++q)
    phase[q] = -(point.k * (((point.ux * gx[q]) + (point.uy * gy[q])) + (point.uz * gz[q])));
  // The second loop takes c[q] and s[q] as the real and imaginary factors of the phase term of
  // point q.
  sincos_block(phase, s, c, count);

  const double *mxr = &mx_re_[first], *mxi = &mx_im_[first], *myr = &my_re_[first], *myi = &my_im_[first],
               *mzr = &mz_re_[first], *mzi = &mz_im_[first];
  // Each block sums from zero and adds its totals to sums only at the end. The simd reduction
  // stays local, and the running totals are touched once per block.
  double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
#pragma omp simd reduction(+ : ex_re, ex_im, ey_re, ey_im, ez_re, ez_im)
  for (std::size_t q = 0; q < count; ++q) {
    const double dx = point.sx - gx[q], dy = point.sy - gy[q], dz = point.sz - gz[q];
    const double dx2 = dx * dx, dy2 = dy * dy, dz2 = dz * dz;
    // The amplitude uses the exact distance.
    const double R = std::sqrt((dx2 + dy2) + dz2);
    // The minus sign cancels the brackets' sign. Each bracket is -(R^2 m - d (d.m)), so the
    // product is (R^2 I - d d^T) m / (4 pi R^3), the header's M(d) m divided by 4 pi.
    const double amplitude = -(1.0 / (((four_pi * R) * R) * R));
    const double g_re = amplitude * c[q], g_im = amplitude * s[q];
    // The moment's part transverse to d, times R^2: three real brackets per
    // complex moment component.
    const double dxdy = dx * dy, dxdz = dx * dz, dydz = dy * dz;
    const double yz = dy2 + dz2, xz = dx2 + dz2, xy = dx2 + dy2;
    const double bx_re = ((-mxr[q]) * yz + myr[q] * dxdy) + mzr[q] * dxdz;
    const double bx_im = ((-mxi[q]) * yz + myi[q] * dxdy) + mzi[q] * dxdz;
    const double by_re = (mxr[q] * dxdy - myr[q] * xz) + mzr[q] * dydz;
    const double by_im = (mxi[q] * dxdy - myi[q] * xz) + mzi[q] * dydz;
    const double bz_re = (mxr[q] * dxdz + myr[q] * dydz) - mzr[q] * xy;
    const double bz_im = (mxi[q] * dxdz + myi[q] * dydz) - mzi[q] * xy;
    // The complex product b g written in real parts: (br + i bi)(gr + i gi) = (br gr - bi gi) + i
    // (br gi + bi gr).
    ex_re += bx_re * g_re - bx_im * g_im;
    ex_im += bx_re * g_im + bx_im * g_re;
    ey_re += by_re * g_re - by_im * g_im;
    ey_im += by_re * g_im + by_im * g_re;
    ez_re += bz_re * g_re - bz_im * g_im;
    ez_im += bz_re * g_im + bz_im * g_re;
  }
  sums.ex_re += ex_re, sums.ex_im += ex_im;
  sums.ey_re += ey_re, sums.ey_im += ey_im;
  sums.ez_re += ez_re, sums.ez_im += ez_im;
}

void far_field_direct::point(double theta, double phi, double f, double k,
                             std::complex<double> field[3]) const {
  const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
  sphere_point point;
  // The sphere point f s, and the direction s that the far-field phase projects on.
  point.sx = (f * st) * cp, point.sy = (f * st) * sp, point.sz = f * ct;
  point.ux = st * cp, point.uy = st * sp, point.uz = ct;
  point.k = k;
  point_sums sums;
  block_scratch scratch;
  const std::size_t points = gx_.size();
  // The last block takes what remains. For 1000 grid points, blocks start at 0, 256, 512 and 768,
  // and the last one has 232 points.
  for (std::size_t p = 0; p < points; p += block_size)
    add_block(p, std::min(block_size, points - p), point, scratch, sums);
  // std::polar(1, f k) is exp(i k f). It is applied once to the three totals and completes the
  // phase k (f - s.r) that add_block splits.
  const std::complex<double> common = std::polar(1.0, f * k);
  field[0] = common * std::complex<double>(sums.ex_re, sums.ex_im);
  field[1] = common * std::complex<double>(sums.ey_re, sums.ey_im);
  field[2] = common * std::complex<double>(sums.ez_re, sums.ez_im);
}

}  // namespace vantrel_internal
