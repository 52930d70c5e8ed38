// The focal-field calculator: turns a pupil field (x, y, z components over
// theta x phi) and angular weights into the focal field on an x, y, z grid
// near the focus of an aplanatic lens (the Richards-Wolf integral, summed
// with two-dimensional Simpson 1/3 weights over the pupil angles).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <sstream>
#include <string>

#include "numerics/memory_count.hpp"
#include "parameters/vantrel_parameters.hpp"

class vantrel {
 public:
  // Validates the record (an invalid one ends the process), shows the
  // "Input parameters:" block and initialises grids and default inputs.
  explicit vantrel(vantrel_parameters p);
  ~vantrel() = default;
  vantrel(const vantrel&) = delete;
  vantrel& operator=(const vantrel&) = delete;

  int test_parameters(vantrel_parameters p);
  void reset_parameters(vantrel_parameters p);
  void load_parameters(vantrel_parameters p);
  void initialize();

  void populate_x();
  void populate_y();
  void populate_z();
  void populate_theta();
  void populate_phi();
  void initialize_E_incs();
  void initialize_angular_weights();
  void calculate_simpson_13_weights();
  void calculate_integrand_exp_args();

  // Pupil field: from three Ntheta x Nphi arrays, three array files, or three constants.
  void set_incident_field(blitz::Array<std::complex<double>, 2> Ex, blitz::Array<std::complex<double>, 2> Ey,
                          blitz::Array<std::complex<double>, 2> Ez);
  void set_incident_field(std::string file_x, std::string file_y, std::string file_z);
  void set_incident_field(std::complex<double> ex, std::complex<double> ey, std::complex<double> ez);

  // Angular weights: from amplitude and phase polynomial files, from a
  // g_of_theta file, or from an Ntheta x Nphi matrix.
  void set_angular_weights(std::string amplitude_file, std::string phase_file);
  void set_angular_weights(std::string g_of_theta_file);
  void set_angular_weights(blitz::Array<std::complex<double>, 2> weights);

  void calculate_integrand_amplitudes();
  void calculate_focus();
  // calculate_focus(), then the focal field copied into the caller's arrays:
  // each Nx x Ny x Nz, or empty and then sized so; any other extents end the
  // run before the calculation.
  void calculate_focus(blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
                       blitz::Array<std::complex<double>, 3>& Ez);

  // Writes "<name>_focus_lambda_<lambda>/" with the record, axes, fields and
  // weights; a focal field holding nan or inf ends the process first (through
  // show_error), before anything is created.
  void save_results(std::string name);

  void show_output(std::string text);
  [[noreturn]] void show_error(std::string text);
  [[noreturn]] void show_outfile_error(std::string path);

  // The memory of a calculator of record p, counted before it is made
  // (vantrel_memory.cpp). What it keeps to its end: the arrays below, the
  // amplitudes and the focal field from its first focus on.
  static vantrel_internal::memory_count kept_bytes(const vantrel_parameters& p);
  // The most it takes beyond that while an operation runs on `threads`
  // threads: the construction, the angular weights of a g_of_theta table, or
  // the focus with the focal sum's work.
  static vantrel_internal::memory_count working_bytes(const vantrel_parameters& p, int threads);
  // The most it takes beyond what it keeps while the pupil field is read from
  // array files.
  static vantrel_internal::memory_count field_file_bytes(const vantrel_parameters& p);

 private:
  vantrel_parameters params;
  double Dx = 0, Dy = 0, Dz = 0, Dtheta = 0, Dphi = 0;
  std::complex<double> I;
  std::complex<double> prefactor;
  blitz::Array<double, 1> x, y, z, theta, phi;
  blitz::Array<double, 2> simpson_weights;
  blitz::Array<double, 2> THETA, PHI;
  blitz::Array<std::complex<double>, 2> E_incident_x, E_incident_y, E_incident_z;
  blitz::Array<std::complex<double>, 2> A_x, A_y, A_z;
  blitz::Array<std::complex<double>, 2> angular_weights;
  blitz::Array<std::complex<double>, 2> exp_arg_x, exp_arg_y, exp_arg_z;
  blitz::Array<std::complex<double>, 3> E_focus_x, E_focus_y, E_focus_z;
  std::stringstream out_stream, err_stream, dir_stream, file_stream;
  std::ofstream outfile;
  std::ifstream infile;

  void fill_weight_rows(const blitz::Array<std::complex<double>, 1>& row_weights);
};
