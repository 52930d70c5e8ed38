// Records, result listings and focal computations shared by the calculator
// and program tests.
#pragma once

#include <blitz/array.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <string>
#include <vector>

#include "parameters/vantrel_parameters.hpp"

namespace test_support {

// lambda 0.8 um, f 1000 um, theta from 0 to theta_max, phi over 0 .. 2 pi.
inline vantrel_parameters make_record(int Nx, double xmin, double xmax, int Ny, double ymin, double ymax,
                                      int Nz, double zmin, double zmax, int Ntheta, double theta_max,
                                      int Nphi) {
  vantrel_parameters p;
  p.lambda = 0.8;
  p.f = 1000;
  p.Nx = Nx, p.xmin = xmin, p.xmax = xmax;
  p.Ny = Ny, p.ymin = ymin, p.ymax = ymax;
  p.Nz = Nz, p.zmin = zmin, p.zmax = zmax;
  p.Ntheta = Ntheta, p.theta_min = 0, p.theta_max = theta_max;
  p.Nphi = Nphi, p.phi_min = 0, p.phi_max = 6.283185307179586;
  return p;
}

// A parameter file's record of a 3 x 1 x 1 focal grid and a 3 x 5 pupil, and
// the "Input parameters:" block that a calculator shows for it.
inline const std::string tiny_record =
    "0.8 1000 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
inline const std::string tiny_input_block =
    "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
    "Nx     = 3\txmin      = -1 \xB5m\txmax      = 1 \xB5m\tDx     = 1 \xB5m\n"
    "Ny     = 1\tymin      = 0 \xB5m\tymax      = 0.5 \xB5m\tDy     = 0 \xB5m\n"
    "Nz     = 1\tzmin      = 0 \xB5m\tzmax      = 0.5 \xB5m\tDz     = 0 \xB5m\n"
    "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.523599 rad\n"
    "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n\n";

// The files of a focal result directory, in the order list_dir gives them.
inline const std::vector<std::string> focus_result_files = {"E_focus_x.bar",
                                                            "E_focus_y.bar",
                                                            "E_focus_z.bar",
                                                            "E_incident_x.bar",
                                                            "E_incident_y.bar",
                                                            "E_incident_z.bar",
                                                            "angular_weights.bar",
                                                            "phi.bar",
                                                            "simulation_parameters.dat",
                                                            "theta.bar",
                                                            "x.bar",
                                                            "y.bar",
                                                            "z.bar"};

using focal_array = blitz::Array<std::complex<double>, 3>;

struct focal_result {
  focal_array x, y, z;
  std::string out;  // what the calculation printed
};

// A focal calculator's field in arrays sized from the record.
template <typename Calculator>
focal_result compute_focus(Calculator& calculator, const vantrel_parameters& p) {
  focal_result r;
  for (focal_array* a : {&r.x, &r.y, &r.z}) {
    a->resize(p.Nx, p.Ny, p.Nz);
    *a = std::complex<double>(0, 0);
  }
  testing::internal::CaptureStdout();
  calculator.calculate_focus(r.x, r.y, r.z);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

inline double max_magnitude(const focal_result& r) {
  double m = 0;
  for (const focal_array* a : {&r.x, &r.y, &r.z}) m = std::max(m, blitz::max(blitz::abs(*a)));
  return m;
}

// ---- The focal integral written out plainly ---------------------------------------

// One-dimensional composite Simpson 1/3 weights of n samples with step h; a
// single sample weighs 1.
inline std::vector<double> simpson_1d(int n, double h) {
  if (n == 1) return {1.0};
  std::vector<double> w(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) w[i] = h / 3 * (i == 0 || i == n - 1 ? 1.0 : (i % 2 == 1 ? 4.0 : 2.0));
  return w;
}

inline double sample_of(int i, int n, double lo, double hi) {
  return n == 1 ? lo : lo + i * ((hi - lo) / (n - 1));
}

// Row c of the focusing lens's matrix applied to (ex, ey, ez): the rotation by
// +t about (-sin p, cos p, 0), which carries the z axis onto the ray direction
// (sin t cos p, sin t sin p, cos t) and turns the pupil field with it.
inline std::complex<double> lens_bracket(int c, double t, double p, std::complex<double> ex,
                                         std::complex<double> ey, std::complex<double> ez) {
  const double ct = std::cos(t), st = std::sin(t), cp = std::cos(p), sp = std::sin(p);
  const double off = -(1 - ct) * sp * cp;
  if (c == 0) return ex * (cp * cp * ct + sp * sp) + ey * off + ez * (cp * st);
  if (c == 1) return ex * off + ey * (sp * sp * ct + cp * cp) + ez * (sp * st);
  return ex * (-st * cp) + ey * (-st * sp) + ez * ct;
}

// The focal field of a record by the plain sum over the pupil samples (a, q),
// one complex exponential per term:
//   E_c(x, y, z) = (i f / lambda) exp(i k f) sum of w(a, q) A(c, a, q)
//                  exp(i k (x sin t cos p + y sin t sin p + z cos t)),
// with A(c, a, q) the amplitude of component c at pupil sample (a, q).
template <typename Amplitude>
focal_result plain_focal_field(const vantrel_parameters& p, Amplitude A) {
  const double k = 2 * 3.141592653589793 / p.lambda;
  const std::complex<double> prefactor =
      std::complex<double>(0, p.f / p.lambda) * std::exp(std::complex<double>(0, k * p.f));
  const std::vector<double> wt =
      simpson_1d(p.Ntheta, p.Ntheta == 1 ? 3.0 : (p.theta_max - p.theta_min) / (p.Ntheta - 1));
  const std::vector<double> wp =
      simpson_1d(p.Nphi, p.Nphi == 1 ? 3.0 : (p.phi_max - p.phi_min) / (p.Nphi - 1));
  focal_result r;
  for (focal_array* e : {&r.x, &r.y, &r.z}) e->resize(p.Nx, p.Ny, p.Nz);
  focal_array* E[3] = {&r.x, &r.y, &r.z};
  for (int i = 0; i < p.Nx; ++i)
    for (int j = 0; j < p.Ny; ++j)
      for (int l = 0; l < p.Nz; ++l) {
        const double x = sample_of(i, p.Nx, p.xmin, p.xmax), y = sample_of(j, p.Ny, p.ymin, p.ymax),
                     z = sample_of(l, p.Nz, p.zmin, p.zmax);
        std::complex<double> sum[3] = {};
        for (int a = 0; a < p.Ntheta; ++a)
          for (int q = 0; q < p.Nphi; ++q) {
            const double t = sample_of(a, p.Ntheta, p.theta_min, p.theta_max);
            const double f = sample_of(q, p.Nphi, p.phi_min, p.phi_max);
            const std::complex<double> phase = std::exp(std::complex<double>(
                0, k * (x * std::sin(t) * std::cos(f) + y * std::sin(t) * std::sin(f) + z * std::cos(t))));
            for (int c = 0; c < 3; ++c) sum[c] += wt[a] * wp[q] * A(c, a, q) * phase;
          }
        for (int c = 0; c < 3; ++c) (*E[c])(i, j, l) = prefactor * sum[c];
      }
  return r;
}

// Largest difference between two focal results, over all three components.
inline double max_difference(const focal_result& a, const focal_result& b) {
  double m = 0;
  m = std::max(m, blitz::max(blitz::abs(a.x - b.x)));
  m = std::max(m, blitz::max(blitz::abs(a.y - b.y)));
  return std::max(m, blitz::max(blitz::abs(a.z - b.z)));
}

}  // namespace test_support
