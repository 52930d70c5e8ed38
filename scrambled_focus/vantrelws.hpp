// The scrambled focal-field calculator: a focal-field calculator whose pupil
// has two polar-angle grids. The pupil field is given on the initial grid; a
// complex scrambler matrix carries each initial ring (all azimuths) onto the
// rings of the scrambled grid, on which the rays travel to the focus. The
// azimuth is not scrambled, so both records share lambda, f and the phi grid.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <sstream>
#include <string>

#include "parameters/vantrel_parameters.hpp"

class vantrelws {
 public:
  // Validates both records and their agreement (a failure ends the process),
  // shows the "Input parameters:" block with the initial record's primed
  // lines, and initialises grids, default pupil field and default scrambler.
  vantrelws(vantrel_parameters ini, vantrel_parameters scr);
  ~vantrelws() = default;
  vantrelws(const vantrelws&) = delete;
  vantrelws& operator=(const vantrelws&) = delete;

  int test_parameters(vantrel_parameters ini, vantrel_parameters scr);
  void reset_parameters(vantrel_parameters ini, vantrel_parameters scr);
  void load_parameters(vantrel_parameters ini, vantrel_parameters scr);
  void initialize();

  void populate_x();
  void populate_y();
  void populate_z();
  void populate_theta();
  void populate_phi();
  void initialize_E_incs();
  void initialize_scrambler();
  void calculate_simpson_13_weights();
  void calculate_integrand_exp_args();

  // Scrambler (scrambled Ntheta rows x initial Ntheta columns): from a
  // matrix, from two array files (real part, imaginary part), or from two
  // plain lists of numbers filling the matrix row by row.
  void set_scrambler(blitz::Array<std::complex<double>, 2> matrix);
  void set_scrambler(std::string real_file, std::string imaginary_file);
  void set_scrambler_from_ascii(std::string real_file, std::string imaginary_file);

  // Pupil field on the initial grid: from three arrays, three array files, or three constants.
  void set_incident_field(blitz::Array<std::complex<double>, 2> Ex, blitz::Array<std::complex<double>, 2> Ey,
                          blitz::Array<std::complex<double>, 2> Ez);
  void set_incident_field(std::string file_x, std::string file_y, std::string file_z);
  void set_incident_field(std::complex<double> ex, std::complex<double> ey, std::complex<double> ez);

  void calculate_integrand_amplitudes();
  void calculate_focus();
  // calculate_focus(), then the focal field copied into the caller's arrays:
  // each Nx x Ny x Nz, or empty and then sized so; any other extents end the
  // run before the calculation.
  void calculate_focus(blitz::Array<std::complex<double>, 3>& Ex, blitz::Array<std::complex<double>, 3>& Ey,
                       blitz::Array<std::complex<double>, 3>& Ez);

  // Writes "<name>_focus_lambda_<lambda>/" with both records, the axes of
  // the focal and both pupil grids, the fields and the scrambler.
  void save_results(std::string name);

  void show_output(std::string text);
  [[noreturn]] void show_error(std::string text);
  [[noreturn]] void show_outfile_error(std::string path);

 private:
  vantrel_parameters params_ini;
  vantrel_parameters params_scr;
  double Dx = 0, Dy = 0, Dz = 0;
  double Dtheta_ini = 0, Dphi_ini = 0, Dtheta_scr = 0, Dphi_scr = 0;
  std::complex<double> I;
  std::complex<double> prefactor;
  blitz::Array<double, 1> x, y, z;
  blitz::Array<double, 1> theta_ini, phi_ini, theta_scr, phi_scr;
  blitz::Array<double, 2> simpson_weights;
  blitz::Array<double, 2> THETA_ini, THETA_scr, PHI_ini, PHI_scr;
  blitz::Array<std::complex<double>, 2> E_incident_x, E_incident_y, E_incident_z;
  blitz::Array<std::complex<double>, 2> A_ini_x, A_scr_x, A_ini_y, A_scr_y, A_ini_z, A_scr_z;
  blitz::Array<std::complex<double>, 2> exp_arg_x, exp_arg_y, exp_arg_z;
  blitz::Array<std::complex<double>, 3> E_focus_x, E_focus_y, E_focus_z;
  blitz::Array<std::complex<double>, 2> scrambler;
  std::stringstream out_stream, err_stream, dir_stream, file_stream;
  std::ofstream outfile;
  std::ifstream infile;

  void require_records_agree(const vantrel_parameters& ini, const vantrel_parameters& scr);
  void read_number_list(const std::string& name, blitz::Array<std::complex<double>, 2>& into);
};
