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

}  // namespace test_support
