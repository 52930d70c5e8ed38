#include "radiation/far_field_sum.hpp"

#include <cmath>

#include "numerics/calculator_support.hpp"

namespace {

const double four_pi = 12.566370614359172;

// Grid-order (row-major) copy of a real array.
std::vector<double> flattened(const blitz::Array<double, 3>& a) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(a.numElements()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j)
      for (int k = 0; k < a.extent(2); ++k) out.push_back(a(i, j, k));
  return out;
}

// Grid-order real and imaginary parts of w * a.
void weighted_parts(const blitz::Array<std::complex<double>, 3>& a, const blitz::Array<double, 3>& w,
                    std::vector<double>& re, std::vector<double>& im) {
  re.reserve(static_cast<size_t>(a.numElements()));
  im.reserve(static_cast<size_t>(a.numElements()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j)
      for (int k = 0; k < a.extent(2); ++k) {
        const std::complex<double> m = a(i, j, k) * w(i, j, k);
        re.push_back(m.real());
        im.push_back(m.imag());
      }
}

}  // namespace

far_field_sum::far_field_sum(const blitz::Array<double, 3>& X, const blitz::Array<double, 3>& Y,
                             const blitz::Array<double, 3>& Z, const blitz::Array<double, 3>& weights,
                             const blitz::Array<std::complex<double>, 3>& Ex,
                             const blitz::Array<std::complex<double>, 3>& Ey,
                             const blitz::Array<std::complex<double>, 3>& Ez)
    : gx_(flattened(X)), gy_(flattened(Y)), gz_(flattened(Z)) {
  weighted_parts(Ex, weights, mx_re_, mx_im_);
  weighted_parts(Ey, weights, my_re_, my_im_);
  weighted_parts(Ez, weights, mz_re_, mz_im_);
}

void far_field_sum::sum_at(double theta, double phi, double f, double k, std::complex<double>& ex,
                           std::complex<double>& ey, std::complex<double>& ez) const {
  const double st = std::sin(theta), ct = std::cos(theta), sp = std::sin(phi), cp = std::cos(phi);
  // The sphere point f s, and the direction s that the far-field phase projects on.
  const double sx = (f * st) * cp, sy = (f * st) * sp, sz = f * ct;
  const double ux = st * cp, uy = st * sp, uz = ct;
  const double fk = f * k;
  double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
  const size_t n = gx_.size();
  for (size_t p = 0; p < n; ++p) {
    const double dx = sx - gx_[p], dy = sy - gy_[p], dz = sz - gz_[p];
    const double dx2 = dx * dx, dy2 = dy * dy, dz2 = dz * dz;
    // The amplitude uses the exact distance, the phase its far-field form f - s.r.
    const double R = std::sqrt((dx2 + dy2) + dz2);
    const double P = fk - k * (((ux * gx_[p]) + (uy * gy_[p])) + (uz * gz_[p]));
    const double amplitude = -(1.0 / (((four_pi * R) * R) * R));
    const double g_re = amplitude * std::cos(P), g_im = amplitude * std::sin(P);
    // The moment's part transverse to d, times R^2: three real brackets per
    // complex moment component.
    const double dxdy = dx * dy, dxdz = dx * dz, dydz = dy * dz;
    const double yz = dy2 + dz2, xz = dx2 + dz2, xy = dx2 + dy2;
    const double bx_re = ((-mx_re_[p]) * yz + my_re_[p] * dxdy) + mz_re_[p] * dxdz;
    const double bx_im = ((-mx_im_[p]) * yz + my_im_[p] * dxdy) + mz_im_[p] * dxdz;
    const double by_re = (mx_re_[p] * dxdy - my_re_[p] * xz) + mz_re_[p] * dydz;
    const double by_im = (mx_im_[p] * dxdy - my_im_[p] * xz) + mz_im_[p] * dydz;
    const double bz_re = (mx_re_[p] * dxdz + my_re_[p] * dydz) - mz_re_[p] * xy;
    const double bz_im = (mx_im_[p] * dxdz + my_im_[p] * dydz) - mz_im_[p] * xy;
    ex_re += bx_re * g_re - bx_im * g_im;
    ex_im += bx_re * g_im + bx_im * g_re;
    ey_re += by_re * g_re - by_im * g_im;
    ey_im += by_re * g_im + by_im * g_re;
    ez_re += bz_re * g_re - bz_im * g_im;
    ez_im += bz_re * g_im + bz_im * g_re;
  }
  ex = {ex_re, ex_im};
  ey = {ey_re, ey_im};
  ez = {ez_re, ez_im};
}

void far_field_sum::run(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                        double lambda, blitz::Array<std::complex<double>, 2>& Ex,
                        blitz::Array<std::complex<double>, 2>& Ey, blitz::Array<std::complex<double>, 2>& Ez) const {
  const double k = 6.283185307179586 / lambda;
  const int n_theta = theta.extent(0), n_phi = phi.extent(0);
  const long long total = static_cast<long long>(n_theta) * n_phi;
  for (int i = 0; i < n_theta; ++i) {
    report_progress(static_cast<long long>(i) * n_phi + 1, total);
    for (int j = 0; j < n_phi; ++j) sum_at(theta(i), phi(j), f, k, Ex(i, j), Ey(i, j), Ez(i, j));
  }
  report_done();
}
