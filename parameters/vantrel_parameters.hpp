// The value record of one simulation: wavelength, focal length, and the
// sample count and range of each grid (x, y, z in um; theta, phi in rad).
#pragma once

#include <string>

class vantrel_parameters {
 public:
  int Nx;
  int Ny;
  int Nz;
  int Ntheta;
  int Nphi;
  double xmin;
  double xmax;
  double ymin;
  double ymax;
  double zmin;
  double zmax;
  double theta_min;
  double theta_max;
  double phi_min;
  double phi_max;
  double lambda;
  double f;

  // Every field zero.
  vantrel_parameters();
  // Reads the record from a parameter file; all fields zero when that fails.
  explicit vantrel_parameters(std::string filename);
  vantrel_parameters(const vantrel_parameters&) = default;

  // Reads the 17 values of a parameter file (1 success, 0 failure with a message).
  int load(std::string filename);
  // Writes the 17 values, one per line (1 success, 0 failure with a message).
  int save(std::string filename);
  // Writes the "Parameters:" block to standard output.
  void print();
  // The suite's example record.
  void set_default();

  vantrel_parameters& operator=(const vantrel_parameters& other);
  bool operator==(const vantrel_parameters& other) const;
  bool operator!=(const vantrel_parameters& other) const;

  // 1 when the record is usable, else 0 after one "error: " line on standard error.
  int test();
};
