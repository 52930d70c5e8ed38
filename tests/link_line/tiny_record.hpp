// What the link-line programs share: a tiny record and constant arrays handed
// over in array files.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <string>

#include "focus/array_file.hpp"
#include "parameters/vantrel_parameters.hpp"

// The example's wavelength and focal length, one focal point at the origin,
// and the pupil grid of Ntheta polar angles from 0 to theta_max by Nphi
// azimuths over the full circle.
inline vantrel_parameters tiny_record(int Ntheta, double theta_max, int Nphi) {
  vantrel_parameters p;
  p.set_default();
  p.Nx = p.Ny = p.Nz = 1;
  p.xmin = p.ymin = p.zmin = 0;
  p.Ntheta = Ntheta;
  p.theta_min = 0;
  p.theta_max = theta_max;
  p.Nphi = Nphi;
  return p;
}

template <int N>
void write_constant_array(const std::string& path, const blitz::TinyVector<int, N>& extents, double value) {
  blitz::Array<std::complex<double>, N> a(extents);
  a = value;
  std::ofstream out(path);
  write_array(out, a);
}
