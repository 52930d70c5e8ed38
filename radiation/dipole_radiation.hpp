// The dipole radiation calculator: treats a focal field on an x, y, z grid as
// a volume of dipoles, computes the field they radiate onto the sphere of
// radius f around the focus (the far field) and the field behind a collecting
// lens of focal length f (the refracted field, a pupil field over theta x phi).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <sstream>
#include <string>

#include "numerics/memory_count.hpp"
#include "parameters/vantrel_parameters.hpp"

class dipole_radiation {
 public:
  // Validates the record (an invalid one ends the process), shows the
  // "Input parameters:" block and initialises grids and default fields.
  explicit dipole_radiation(vantrel_parameters p);
  ~dipole_radiation() = default;
  dipole_radiation(const dipole_radiation&) = delete;
  dipole_radiation& operator=(const dipole_radiation&) = delete;

  int test_parameters(vantrel_parameters p);
  void reset_parameters(vantrel_parameters p);
  void load_parameters(vantrel_parameters p);
  void initialize();

  void populate_x();
  void populate_y();
  void populate_z();
  void populate_theta();
  void populate_phi();
  void populate_far_field();
  void populate_refracted_field();
  void initialize_E_dipole();
  void calculate_simpson_13_weights();

  // Dipole field: from three Nx x Ny x Nz arrays, or from three array files.
  void set_dipole_field(blitz::Array<std::complex<double>, 3> Ex, blitz::Array<std::complex<double>, 3> Ey,
                        blitz::Array<std::complex<double>, 3> Ez);
  void set_dipole_field(std::string file_x, std::string file_y, std::string file_z);

  // The far field on the sphere of radius f, with the progress report. The
  // entries with arrays copy their result into the caller's arrays: each
  // Ntheta x Nphi, or empty and then sized so; any other extents end the run
  // before the calculation.
  void calculate_radiation();
  void calculate_radiation(blitz::Array<std::complex<double>, 2>& Ex,
                           blitz::Array<std::complex<double>, 2>& Ey,
                           blitz::Array<std::complex<double>, 2>& Ez);
  // The far field refracted by the collecting lens; prints nothing.
  void calculate_refraction();
  void calculate_refraction(blitz::Array<std::complex<double>, 2>& Ex,
                            blitz::Array<std::complex<double>, 2>& Ey,
                            blitz::Array<std::complex<double>, 2>& Ez);
  // calculate_radiation(), then calculate_refraction into the caller's arrays.
  void calculate_refracted_radiation(blitz::Array<std::complex<double>, 2>& Ex,
                                     blitz::Array<std::complex<double>, 2>& Ey,
                                     blitz::Array<std::complex<double>, 2>& Ez);

  // Writes "<name>_rad_lambda_<lambda>/" with the record, axes and the far,
  // refracted and dipole fields; a far or refracted field holding nan or inf
  // ends the process first (through show_error), before anything is created.
  void save_results(std::string name);

  void show_output(std::string text);
  [[noreturn]] void show_error(std::string text);
  [[noreturn]] void show_outfile_error(std::string path);

  // The memory of a calculator of record p, counted before it is made
  // (dipole_radiation_memory.cpp). What it keeps to its end: the arrays below.
  static vantrel_internal::memory_count kept_bytes(const vantrel_parameters& p);
  // The most it takes beyond that while an operation runs on `threads`
  // threads: the construction, or the far field with the far-field sum's work.
  static vantrel_internal::memory_count working_bytes(const vantrel_parameters& p, int threads);
  // The most it takes beyond what it keeps while the dipole field is read
  // from array files.
  static vantrel_internal::memory_count field_file_bytes(const vantrel_parameters& p);

 private:
  vantrel_parameters params;
  double Dx = 0, Dy = 0, Dz = 0, Dtheta = 0, Dphi = 0;
  std::stringstream out_stream, err_stream, dir_stream, file_stream;
  std::ofstream outfile;
  std::ifstream infile;
  std::complex<double> I;
  blitz::Array<double, 1> x, y, z, theta, phi;
  blitz::Array<double, 2> THETA, PHI;
  blitz::Array<double, 3> X, Y, Z;
  blitz::Array<double, 3> simpson_weights;
  blitz::Array<std::complex<double>, 2> E_far_x, E_far_y, E_far_z;
  blitz::Array<std::complex<double>, 2> E_refracted_x, E_refracted_y, E_refracted_z;
  blitz::Array<std::complex<double>, 3> E_dipole_x, E_dipole_y, E_dipole_z;
};
