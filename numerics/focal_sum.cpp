#include "numerics/focal_sum.hpp"

#include <cmath>

#include "numerics/calculator_support.hpp"

namespace {

// Row-major copy of the imaginary parts of a complex pupil array.
std::vector<double> imaginary_parts(const blitz::Array<std::complex<double>, 2>& a) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(a.size()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j) out.push_back(a(i, j).imag());
  return out;
}

std::vector<double> real_parts(const blitz::Array<std::complex<double>, 2>& a) {
  std::vector<double> out;
  out.reserve(static_cast<size_t>(a.size()));
  for (int i = 0; i < a.extent(0); ++i)
    for (int j = 0; j < a.extent(1); ++j) out.push_back(a(i, j).real());
  return out;
}

}  // namespace

focal_sum::focal_sum(const blitz::Array<std::complex<double>, 2>& exp_arg_x,
                     const blitz::Array<std::complex<double>, 2>& exp_arg_y,
                     const blitz::Array<std::complex<double>, 2>& exp_arg_z,
                     const blitz::Array<std::complex<double>, 2>& Cx, const blitz::Array<std::complex<double>, 2>& Cy,
                     const blitz::Array<std::complex<double>, 2>& Cz)
    // The exponent factors are purely imaginary: i k sin(theta) cos(phi) and so on.
    : kx_(imaginary_parts(exp_arg_x)),
      ky_(imaginary_parts(exp_arg_y)),
      kz_(imaginary_parts(exp_arg_z)),
      cx_re_(real_parts(Cx)),
      cx_im_(imaginary_parts(Cx)),
      cy_re_(real_parts(Cy)),
      cy_im_(imaginary_parts(Cy)),
      cz_re_(real_parts(Cz)),
      cz_im_(imaginary_parts(Cz)) {}

void focal_sum::sum_at(double x, double y, double z, std::complex<double>& ex, std::complex<double>& ey,
                       std::complex<double>& ez) const {
  double ex_re = 0, ex_im = 0, ey_re = 0, ey_im = 0, ez_re = 0, ez_im = 0;
  const size_t n = kx_.size();
  for (size_t p = 0; p < n; ++p) {
    // exp(i k.r): the exponential of the summed exponent, per pupil sample.
    const double angle = (kx_[p] * x + ky_[p] * y) + kz_[p] * z;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    ex_re += cx_re_[p] * c - cx_im_[p] * s;
    ex_im += cx_re_[p] * s + cx_im_[p] * c;
    ey_re += cy_re_[p] * c - cy_im_[p] * s;
    ey_im += cy_re_[p] * s + cy_im_[p] * c;
    ez_re += cz_re_[p] * c - cz_im_[p] * s;
    ez_im += cz_re_[p] * s + cz_im_[p] * c;
  }
  ex = {ex_re, ex_im};
  ey = {ey_re, ey_im};
  ez = {ez_re, ez_im};
}

void focal_sum::run(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                    const blitz::Array<double, 1>& z, std::complex<double> prefactor,
                    blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
                    blitz::Array<std::complex<double>, 3>& Ez) const {
  const int nx = x.extent(0), ny = y.extent(0), nz = z.extent(0);
  const long long total = static_cast<long long>(nx) * ny * nz;
  for (int i = 0; i < nx; ++i) {
    report_progress(static_cast<long long>(i) * ny * nz + 1, total);
    for (int j = 0; j < ny; ++j) {
      for (int k = 0; k < nz; ++k) {
        std::complex<double> ex, ey, ez;
        sum_at(x(i), y(j), z(k), ex, ey, ez);
        Ex(i, j, k) = prefactor * ex;
        Ey(i, j, k) = prefactor * ey;
        Ez(i, j, k) = prefactor * ez;
      }
    }
  }
  report_done();
}
