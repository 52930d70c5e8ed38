// What the link-line programs share: a tiny record, constant arrays handed
// over in array files, and the result arrays handed to a calculator as the
// program's first argument asks.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <string>

#include "focus/array_file.hpp"
#include "parameters/vantrel_parameters.hpp"

// The example's wavelength and focal length, Nx (odd) focal points 0.1 um
// apart along x with the middle one at the origin, and the pupil grid of
// Ntheta polar angles from 0 to theta_max by Nphi azimuths over the full
// circle.
inline vantrel_parameters tiny_record(int Nx, int Ntheta, double theta_max, int Nphi) {
  vantrel_parameters p;
  p.set_default();
  p.Nx = Nx;
  p.Ny = p.Nz = 1;
  p.xmin = -0.05 * (Nx - 1);
  if (Nx > 1) p.xmax = -p.xmin;
  p.ymin = p.zmin = 0;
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

// The arrays a calculator copies its result into, as the program's first
// argument asks: "sized" (the default) to the record's extents, "empty", or
// one sample "longer" or "shorter" along the first axis. A calculator fills
// the first two and ends the run for the others.
template <int N>
void result_arrays(int argc, char** argv, blitz::TinyVector<int, N> extents,
                   blitz::Array<std::complex<double>, N> (&arrays)[3]) {
  const std::string how = argc > 1 ? argv[1] : "sized";
  if (how == "empty") return;
  if (how == "longer") extents(0) += 1;
  if (how == "shorter") extents(0) -= 1;
  for (blitz::Array<std::complex<double>, N>& a : arrays) {
    a.resize(extents);
    a = std::complex<double>(0.0, 0.0);
  }
}
