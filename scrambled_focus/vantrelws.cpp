#include "scrambled_focus/vantrelws.hpp"

#include <algorithm>
#include <vector>

#include "numerics/file_utilities.hpp"
#include "numerics/finite_fields.hpp"
#include "numerics/focal_sum.hpp"
#include "numerics/grids.hpp"
#include "numerics/input_arrays.hpp"
#include "numerics/lens.hpp"
#include "numerics/messages.hpp"
#include "numerics/parameter_block.hpp"
#include "numerics/result_arrays.hpp"
#include "numerics/result_directory.hpp"
#include "numerics/simpson_weights.hpp"

using namespace vantrel_internal;

using cplx = std::complex<double>;

// ---- Construction and messages ----------------------------------------------

vantrelws::vantrelws(vantrel_parameters ini, vantrel_parameters scr) : I(0.0, 0.0), prefactor(0.0, 0.0) {
  I = cplx(0.0, 1.0);
  reset_parameters(ini, scr);
}

int vantrelws::test_parameters(vantrel_parameters ini, vantrel_parameters scr) {
  // The scrambled record is tested only when the initial one passes, so at
  // most one "error: " line is written.
  if (ini.test() != 1) return 0;
  if (scr.test() != 1) return 0;
  return 1;
}

void vantrelws::reset_parameters(vantrel_parameters ini, vantrel_parameters scr) {
  if (test_parameters(ini, scr) != 1) fatal_input_error(err_stream);
  load_parameters(ini, scr);
  initialize();
}

void vantrelws::require_records_agree(const vantrel_parameters& ini, const vantrel_parameters& scr) {
  // The azimuth is not scrambled: both pupil grids need the same phi samples,
  // and the focal side needs one wavelength and one focal length. Exact
  // comparisons, so a NaN never agrees.
  const bool agree = ini.lambda == scr.lambda && ini.f == scr.f && ini.Nphi == scr.Nphi &&
                     ini.phi_min == scr.phi_min && ini.phi_max == scr.phi_max;
  if (agree) return;
  reset_stream(err_stream);
  err_stream
      << "Input error! phi_min, phi_max, Nphi, lambda and f should be same for both the vantrel_parameters!\n"
      << "Current inputs are \n\t initial\t scrambled\nNphi   = \t" << ini.Nphi << "\t" << scr.Nphi
      << "\nlambda = \t" << ini.lambda << "\t" << scr.lambda << "\nf      = \t" << ini.f << "\t" << scr.f
      << "\nphi_max= \t" << ini.phi_max << "\t" << scr.phi_max << "\nphi_min= \t" << ini.phi_min << "\t"
      << scr.phi_min << "\n";
  show_error(err_stream.str());
}

void vantrelws::load_parameters(vantrel_parameters ini, vantrel_parameters scr) {
  require_records_agree(ini, scr);
  params_ini = ini;
  params_scr = scr;
  std::tie(Dx, Dy, Dz, Dtheta_scr, Dphi_scr) = record_steps(params_scr);
  std::tie(std::ignore, std::ignore, std::ignore, Dtheta_ini, Dphi_ini) = record_steps(params_ini);
  // The scrambled record under the plain labels, then the initial pupil grid
  // under primed ones.
  reset_stream(out_stream);
  write_parameter_block(out_stream, params_scr, Dx, Dy, Dz, Dtheta_scr, Dphi_scr);
  out_stream << " rad\nNtheta' = " << params_ini.Ntheta << "\ttheta_min' = " << params_ini.theta_min
             << " rad\ttheta_max' = " << params_ini.theta_max << " rad\tDtheta' = " << Dtheta_ini
             << " rad\nNphi'   = " << params_ini.Nphi << "\tphi_min'   = " << params_ini.phi_min
             << " rad\tphi_max'   = " << params_ini.phi_max << " rad\tDphi'   = " << Dphi_ini << " rad\n\n";
  show_output(out_stream.str());
}

void vantrelws::show_output(std::string text) { print_output(text); }

void vantrelws::show_error(std::string text) { print_fatal_error(text); }

void vantrelws::show_outfile_error(std::string path) { fatal_write_error(err_stream, path); }

// ---- Grids and default inputs -----------------------------------------------

void vantrelws::initialize() {
  populate_theta();
  populate_phi();
  populate_x();
  populate_y();
  populate_z();
  initialize_E_incs();
  initialize_scrambler();
  calculate_simpson_13_weights();
  calculate_integrand_exp_args();
}

void vantrelws::populate_x() { sample_axis(x, params_scr.Nx, params_scr.xmin, Dx); }
void vantrelws::populate_y() { sample_axis(y, params_scr.Ny, params_scr.ymin, Dy); }
void vantrelws::populate_z() { sample_axis(z, params_scr.Nz, params_scr.zmin, Dz); }

void vantrelws::populate_theta() {
  sample_axis(theta_scr, params_scr.Ntheta, params_scr.theta_min, Dtheta_scr);
  spread_over_rows(THETA_scr, theta_scr, params_scr.Nphi);
  sample_axis(theta_ini, params_ini.Ntheta, params_ini.theta_min, Dtheta_ini);
  spread_over_rows(THETA_ini, theta_ini, params_ini.Nphi);
}

void vantrelws::populate_phi() {
  sample_axis(phi_scr, params_scr.Nphi, params_scr.phi_min, Dphi_scr);
  spread_over_columns(PHI_scr, phi_scr, params_scr.Ntheta);
  sample_axis(phi_ini, params_ini.Nphi, params_ini.phi_min, Dphi_ini);
  spread_over_columns(PHI_ini, phi_ini, params_ini.Ntheta);
}

void vantrelws::initialize_E_incs() {
  uniform_x_polarised_field(E_incident_x, E_incident_y, E_incident_z, params_ini.Ntheta, params_ini.Nphi);
}

void vantrelws::initialize_scrambler() {
  // Ones down the leading diagonal of the rectangle: initial ring j goes to
  // scrambled ring j; the rings beyond the smaller count are left out.
  scrambler.resize(params_scr.Ntheta, params_ini.Ntheta);
  scrambler = cplx(0.0, 0.0);
  const int n = std::min(params_ini.Ntheta, params_scr.Ntheta);
  for (int j = 0; j < n; ++j) scrambler(j, j) = cplx(1.0, 0.0);
}

void vantrelws::calculate_simpson_13_weights() {
  // Only the scrambled grid is summed over; the initial grid has no weights.
  simpson_weights.resize(params_scr.Ntheta, params_scr.Nphi);
  simpson_weights = ::calculate_simpson_13_weights(params_scr.Ntheta, params_scr.Nphi,
                                                   simpson_step(Dtheta_scr), simpson_step(Dphi_scr));
}

void vantrelws::calculate_integrand_exp_args() {
  focal_exponent_factors(THETA_scr, PHI_scr, params_scr.lambda, exp_arg_x, exp_arg_y, exp_arg_z);
  prefactor = focal_prefactor(params_scr.lambda, params_scr.f);
}

// ---- Scrambler inputs -----------------------------------------------------------

void vantrelws::set_scrambler(blitz::Array<cplx, 2> matrix) {
  if (matrix.extent(0) != params_scr.Ntheta || matrix.extent(1) != params_ini.Ntheta) {
    reset_stream(err_stream);
    err_stream << "Input error: Scrambler matrix should be of size " << params_scr.Ntheta << " x "
               << params_ini.Ntheta << "\n";
    show_error(err_stream.str());
  }
  scrambler = matrix;
}

void vantrelws::set_scrambler(std::string real_file, std::string imaginary_file) {
  blitz::Array<cplx, 2> re, im;
  read_array_file(infile, err_stream, real_file, re, params_scr.Ntheta, params_ini.Ntheta,
                  mismatch_wording::naming_extents);
  read_array_file(infile, err_stream, imaginary_file, im, params_scr.Ntheta, params_ini.Ntheta,
                  mismatch_wording::naming_extents);
  scrambler = re + I * im;
}

void vantrelws::read_number_list(const std::string& name, blitz::Array<cplx, 2>& into) {
  open_input_file(infile, err_stream, name);
  const long long expected = static_cast<long long>(params_scr.Ntheta) * params_ini.Ntheta;
  // The list is counted and read in one pass over this one open file: a FIFO
  // gives its text to one reader only, and a pipe cannot be read twice. One
  // number beyond the expected count is enough to tell that there are too many.
  const std::vector<double> numbers = read_number_sequence(infile, static_cast<std::size_t>(expected) + 1);
  infile.close();
  infile.clear();
  if (static_cast<long long>(numbers.size()) != expected) {
    reset_stream(err_stream);
    err_stream << "Number of elements in file " << name << " do not match " << params_scr.Ntheta << " x "
               << params_ini.Ntheta << " = " << expected << "!"
               << "\n";
    show_error(err_stream.str());
  }
  // Line breaks carry no meaning: the numbers fill the matrix row by row.
  into.resize(params_scr.Ntheta, params_ini.Ntheta);
  std::transform(numbers.begin(), numbers.end(), into.begin(), [](double value) { return cplx(value, 0.0); });
}

void vantrelws::set_scrambler_from_ascii(std::string real_file, std::string imaginary_file) {
  blitz::Array<cplx, 2> re, im;
  read_number_list(real_file, re);
  read_number_list(imaginary_file, im);
  scrambler = re + I * im;
}

// ---- Pupil field inputs -------------------------------------------------------

void vantrelws::set_incident_field(blitz::Array<cplx, 2> Ex, blitz::Array<cplx, 2> Ey,
                                   blitz::Array<cplx, 2> Ez) {
  require_field_extents(err_stream, Ex, Ey, Ez, params_ini.Ntheta, params_ini.Nphi);
  E_incident_x = Ex;
  E_incident_y = Ey;
  E_incident_z = Ez;
}

void vantrelws::set_incident_field(std::string file_x, std::string file_y, std::string file_z) {
  // Every file is read and checked before any component changes.
  const std::string names[3] = {file_x, file_y, file_z};
  blitz::Array<cplx, 2> read[3];
  read_field_files(infile, err_stream, names, read, params_ini.Ntheta, params_ini.Nphi);
  set_incident_field(read[0], read[1], read[2]);
}

void vantrelws::set_incident_field(cplx ex, cplx ey, cplx ez) {
  E_incident_x = ex;
  E_incident_y = ey;
  E_incident_z = ez;
}

// ---- Focal integral -----------------------------------------------------------

void vantrelws::calculate_integrand_amplitudes() {
  // On the initial grid only sqrt(cos(theta')) times the lens brackets; the
  // sine belongs to the scrambled ring the light ends up on.
  focusing_lens_brackets(THETA_ini, PHI_ini, E_incident_x, E_incident_y, E_incident_z, A_ini_x, A_ini_y,
                         A_ini_z);
  A_ini_x *= sqrt(cos(THETA_ini));
  A_ini_y *= sqrt(cos(THETA_ini));
  A_ini_z *= sqrt(cos(THETA_ini));

  blitz::Array<cplx, 2>* const scr[3] = {&A_scr_x, &A_scr_y, &A_scr_z};
  const blitz::Array<cplx, 2>* const ini[3] = {&A_ini_x, &A_ini_y, &A_ini_z};
  for (blitz::Array<cplx, 2>* a : scr) {
    a->resize(params_scr.Ntheta, params_scr.Nphi);
    *a = cplx(0.0, 0.0);
  }
  // Ring mapping: scrambled ring i gathers every initial ring j with the
  // factor scrambler(i, j), azimuth by azimuth.
  const blitz::Range all = blitz::Range::all();
  for (int i = 0; i < params_scr.Ntheta; ++i)
    for (int j = 0; j < params_ini.Ntheta; ++j)
      for (int c = 0; c < 3; ++c) (*scr[c])(i, all) += scrambler(i, j) * (*ini[c])(j, all);
  for (blitz::Array<cplx, 2>* a : scr) *a *= sin(THETA_scr);
}

void vantrelws::calculate_focus() {
  calculate_integrand_amplitudes();
  E_focus_x.resize(params_scr.Nx, params_scr.Ny, params_scr.Nz);
  E_focus_y.resize(params_scr.Nx, params_scr.Ny, params_scr.Nz);
  E_focus_z.resize(params_scr.Nx, params_scr.Ny, params_scr.Nz);
  // The sum writes every element, so the fields need no zeroing first.
  // The scrambler has taken the place of angular weights: only the Simpson
  // weights are multiplied into the amplitudes before the sum.
  blitz::Array<cplx, 2> Cx(A_scr_x * simpson_weights);
  blitz::Array<cplx, 2> Cy(A_scr_y * simpson_weights);
  blitz::Array<cplx, 2> Cz(A_scr_z * simpson_weights);
  const focal_sum sum(exp_arg_x, exp_arg_y, exp_arg_z, Cx, Cy, Cz);
  sum.run(x, y, z, prefactor, E_focus_x, E_focus_y, E_focus_z);
}

void vantrelws::calculate_focus(blitz::Array<cplx, 3>& Ex, blitz::Array<cplx, 3>& Ey,
                                blitz::Array<cplx, 3>& Ez) {
  require_result_extents(err_stream, Ex, Ey, Ez, params_scr.Nx, params_scr.Ny, params_scr.Nz);
  calculate_focus();
  copy_result_field(err_stream, E_focus_x, E_focus_y, E_focus_z, Ex, Ey, Ez);
}

// ---- Saving -------------------------------------------------------------------

void vantrelws::save_results(std::string name) {
  require_finite_field(err_stream, "focal field", E_focus_x, E_focus_y, E_focus_z);
  const std::string dir =
      begin_result_directory(dir_stream, out_stream, name, "_focus_lambda_", params_ini.lambda);
  save_parameter_copy(file_stream, dir, "simulation_parameters_initial.dat", params_ini);
  save_parameter_copy(file_stream, dir, "simulation_parameters_scrambled.dat", params_scr);
  save_array_file(outfile, file_stream, err_stream, dir, "x.bar", x);
  save_array_file(outfile, file_stream, err_stream, dir, "y.bar", y);
  save_array_file(outfile, file_stream, err_stream, dir, "z.bar", z);
  save_array_file(outfile, file_stream, err_stream, dir, "theta_ini.bar", theta_ini);
  save_array_file(outfile, file_stream, err_stream, dir, "theta_scr.bar", theta_scr);
  save_array_file(outfile, file_stream, err_stream, dir, "phi_ini.bar", phi_ini);
  save_array_file(outfile, file_stream, err_stream, dir, "phi_scr.bar", phi_scr);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_x.bar", E_focus_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_y.bar", E_focus_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_z.bar", E_focus_z);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_x.bar", E_incident_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_y.bar", E_incident_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_z.bar", E_incident_z);
  save_array_file(outfile, file_stream, err_stream, dir, "scrambler.bar", scrambler);
  finish_result_directory();
}
