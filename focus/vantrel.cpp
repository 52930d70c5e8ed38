/*
 * Computes a focal field from a pupil field by a weighted double sum over the theta and phi
 * samples. Construction and reset_parameters check the parameters, store them with their step
 * sizes, then build the grids, the default pupil field, the weights and the exponent factors. The
 * setters replace the pupil field or the angular weights, calculate_focus combines these into the
 * sum over every focal point, and save_results writes each array into a new result directory.
 * Everything computed depends on params, so changing them means calling reset_parameters, which
 * rebuilds all of it.
 */
#include "focus/vantrel.hpp"

#include <cmath>
#include <iostream>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/finite_fields.hpp"
#include "numerics/focal_sum.hpp"
#include "numerics/grids.hpp"
#include "numerics/input_arrays.hpp"
#include "numerics/interpolation.hpp"
#include "numerics/lens.hpp"
#include "numerics/messages.hpp"
#include "numerics/parameter_block.hpp"
#include "numerics/polynomial_weights.hpp"
#include "numerics/result_arrays.hpp"
#include "numerics/result_directory.hpp"
#include "numerics/simpson_weights.hpp"

using namespace vantrel_internal;

// ---- Construction and messages ----------------------------------------------

vantrel::vantrel(vantrel_parameters p) : I(0.0, 0.0), prefactor(0.0, 0.0) {
  I = std::complex<double>(0.0, 1.0);
  reset_parameters(p);
}

int vantrel::test_parameters(vantrel_parameters p) { return p.test(); }

void vantrel::reset_parameters(vantrel_parameters p) {
  // Only a test result of exactly 1 passes; any other value goes to fatal_input_error.
  if (test_parameters(p) != 1) fatal_input_error(err_stream);
  // Loading must come first: initialize reads params and the steps Dx to Dphi that load_parameters
  // sets.
  load_parameters(p);
  initialize();
}

void vantrel::load_parameters(vantrel_parameters p) {
  params = p;
  // The five steps feed sample_axis for each grid and the Simpson weights.
  std::tie(Dx, Dy, Dz, Dtheta, Dphi) = record_steps(params);
  show_output(parameter_block(out_stream, params, Dx, Dy, Dz, Dtheta, Dphi));
}

void vantrel::show_output(std::string text) { print_output(text); }

void vantrel::show_error(std::string text) { print_fatal_error(text); }

void vantrel::show_outfile_error(std::string path) { fatal_write_error(err_stream, path); }

// ---- Grids and default inputs -----------------------------------------------

void vantrel::initialize() {
  // Theta and phi come first because their 2-D forms THETA and PHI are read by
  // calculate_integrand_exp_args, and the Simpson weights need Dtheta and Dphi from
  // load_parameters.
  populate_theta();
  populate_phi();
  populate_x();
  populate_y();
  populate_z();
  initialize_E_incs();
  initialize_angular_weights();
  calculate_simpson_13_weights();
  calculate_integrand_exp_args();
}

void vantrel::populate_x() { sample_axis(x, params.Nx, params.xmin, Dx); }
void vantrel::populate_y() { sample_axis(y, params.Ny, params.ymin, Dy); }
void vantrel::populate_z() { sample_axis(z, params.Nz, params.zmin, Dz); }

void vantrel::populate_theta() {
  sample_axis(theta, params.Ntheta, params.theta_min, Dtheta);
  // THETA is built from theta and the Nphi phi samples; populate_phi builds PHI the matching way
  // from phi and Ntheta.
  spread_over_rows(THETA, theta, params.Nphi);
}

void vantrel::populate_phi() {
  sample_axis(phi, params.Nphi, params.phi_min, Dphi);
  spread_over_columns(PHI, phi, params.Ntheta);
}

void vantrel::initialize_E_incs() {
  uniform_x_polarised_field(E_incident_x, E_incident_y, E_incident_z, params.Ntheta, params.Nphi);
}

void vantrel::initialize_angular_weights() {
  angular_weights.resize(params.Ntheta, params.Nphi);
  // Ones by default, so an unweighted pupil unless a setter replaces them.
  angular_weights = std::complex<double>(1.0, 0.0);
}

void vantrel::calculate_simpson_13_weights() {
  simpson_weights.resize(params.Ntheta, params.Nphi);
  simpson_weights =
      ::calculate_simpson_13_weights(params.Ntheta, params.Nphi, simpson_step(Dtheta), simpson_step(Dphi));
}

void vantrel::calculate_integrand_exp_args() {
  focal_exponent_factors(THETA, PHI, params.lambda, exp_arg_x, exp_arg_y, exp_arg_z);
  // The prefactor depends only on lambda and f, not on the focal point.
  prefactor = focal_prefactor(params.lambda, params.f);
}

// ---- Pupil field inputs -------------------------------------------------------

void vantrel::set_incident_field(blitz::Array<std::complex<double>, 2> Ex,
                                 blitz::Array<std::complex<double>, 2> Ey,
                                 blitz::Array<std::complex<double>, 2> Ez) {
  // The three extents are checked against Ntheta x Nphi before any component is replaced.
  require_field_extents(err_stream, Ex, Ey, Ez, params.Ntheta, params.Nphi);
  E_incident_x = Ex;
  E_incident_y = Ey;
  E_incident_z = Ez;
}

void vantrel::set_incident_field(std::string file_x, std::string file_y, std::string file_z) {
  const std::string names[3] = {file_x, file_y, file_z};
  blitz::Array<std::complex<double>, 2> read[3];
  // All three files are read with the expected extents passed in before any component is replaced.
  read_field_files(infile, err_stream, names, read, params.Ntheta, params.Nphi);
  E_incident_x = read[0];
  E_incident_y = read[1];
  E_incident_z = read[2];
}

void vantrel::set_incident_field(std::complex<double> ex, std::complex<double> ey, std::complex<double> ez) {
  // A scalar gives every pupil sample the same component value.
  E_incident_x = ex;
  E_incident_y = ey;
  E_incident_z = ez;
}

// ---- Angular weight inputs ----------------------------------------------------

void vantrel::fill_weight_rows(const blitz::Array<std::complex<double>, 1>& row_weights) {
  // Row r, one theta sample, gets row_weights(r) at every phi column.
  for (int r = 0; r < params.Ntheta; ++r) angular_weights(r, blitz::Range::all()) = row_weights(r);
}

void vantrel::set_angular_weights(std::string amplitude_file, std::string phase_file) {
  // Each setter resets the weights to ones first, so no earlier weighting survives.
  initialize_angular_weights();
  // Each file is read once, so that a pipe or FIFO serves as well as a file.
  const blitz::Array<double, 1> a = read_polynomial_coeffs(amplitude_file);
  const blitz::Array<double, 1> p = read_polynomial_coeffs(phase_file);
  // Amplitude and phase coefficients must pair up one to one; a mismatch is reported through
  // show_error.
  if (a.extent(0) != p.extent(0)) {
    reset_stream(err_stream);
    err_stream << "Input error: Polynomial coefficient files are not of equal lengths!\n";
    show_error(err_stream.str());
  }
  // The degree is one less than the coefficient count: 3 coefficients give n = 2.
  const int n = a.extent(0) - 1;
  print_polynomial_coeffs(a, p);
  blitz::Array<std::complex<double>, 1> row_weights(params.Ntheta);
  // The weight depends on theta alone, so one value per row suffices.
  for (int r = 0; r < params.Ntheta; ++r) row_weights(r) = evaluate_polynomial_weight(a, p, n, theta(r));
  fill_weight_rows(row_weights);
}

void vantrel::set_angular_weights(std::string g_of_theta_file) {
  initialize_angular_weights();
  blitz::Array<std::complex<double>, 1> G(params.Ntheta);
  interpolate_data(g_of_theta_file, theta, G);
  // The rank-1 writer ends with " ]" and no line break, hence the newline after it.
  write_array(std::cout, G);
  std::cout << "\n";
  fill_weight_rows(G);
}

void vantrel::set_angular_weights(blitz::Array<std::complex<double>, 2> weights) {
  initialize_angular_weights();
  // The matrix must match the angular grid exactly, Ntheta rows by Nphi columns.
  if (weights.extent(0) != params.Ntheta || weights.extent(1) != params.Nphi) {
    reset_stream(err_stream);
    err_stream << "Input error: Input matrix should be of size " << params.Ntheta << " x " << params.Nphi
               << "\n";
    show_error(err_stream.str());
  }
  angular_weights = weights;
}

// ---- Focal integral -----------------------------------------------------------

void vantrel::calculate_integrand_amplitudes() {
  // A_c = sin(theta) sqrt(cos(theta)) * row c of the focusing lens's matrix
  // applied to the pupil field.
  focusing_lens_brackets(THETA, PHI, E_incident_x, E_incident_y, E_incident_z, A_x, A_y, A_z);
  A_x *= sin(THETA) * sqrt(cos(THETA));
  A_y *= sin(THETA) * sqrt(cos(THETA));
  A_z *= sin(THETA) * sqrt(cos(THETA));
}

void vantrel::calculate_focus() {
  calculate_integrand_amplitudes();
  E_focus_x.resize(params.Nx, params.Ny, params.Nz);
  E_focus_y.resize(params.Nx, params.Ny, params.Nz);
  E_focus_z.resize(params.Nx, params.Ny, params.Nz);
  // The sum writes every element, so the fields need no zeroing first.
  // Everything that does not depend on the focal point is multiplied into the
  // amplitudes once: angular weights and Simpson weights.
  blitz::Array<std::complex<double>, 2> Cx(angular_weights * A_x * simpson_weights);
  blitz::Array<std::complex<double>, 2> Cy(angular_weights * A_y * simpson_weights);
  blitz::Array<std::complex<double>, 2> Cz(angular_weights * A_z * simpson_weights);
  // The sum is built once from the exponent factors and the combined amplitudes, then run over
  // every x, y, z.
  const focal_sum sum(exp_arg_x, exp_arg_y, exp_arg_z, Cx, Cy, Cz);
  sum.run(x, y, z, prefactor, E_focus_x, E_focus_y, E_focus_z);
}

void vantrel::calculate_focus(blitz::Array<std::complex<double>, 3>& Ex,
                              blitz::Array<std::complex<double>, 3>& Ey,
                              blitz::Array<std::complex<double>, 3>& Ez) {
  // The caller's arrays are checked before the sum, so a size mismatch is found before the costly
  // work.
  require_result_extents(err_stream, Ex, Ey, Ez, params.Nx, params.Ny, params.Nz);
  calculate_focus();
  // The computed fields stay in E_focus_x/y/z and are copied into the caller's arrays.
  copy_result_field(err_stream, E_focus_x, E_focus_y, E_focus_z, Ex, Ey, Ez);
}

// ---- Saving -------------------------------------------------------------------

void vantrel::save_results(std::string name) {
  // The field is checked for finite values before any directory or file is made.
  require_finite_field(err_stream, "focal field", E_focus_x, E_focus_y, E_focus_z);
  const std::string dir =
      begin_result_directory(dir_stream, out_stream, name, "_focus_lambda_", params.lambda);
  save_parameter_copy(file_stream, dir, "simulation_parameters.dat", params);
  save_array_file(outfile, file_stream, err_stream, dir, "x.bar", x);
  save_array_file(outfile, file_stream, err_stream, dir, "y.bar", y);
  save_array_file(outfile, file_stream, err_stream, dir, "z.bar", z);
  save_array_file(outfile, file_stream, err_stream, dir, "theta.bar", theta);
  save_array_file(outfile, file_stream, err_stream, dir, "phi.bar", phi);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_x.bar", E_focus_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_y.bar", E_focus_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_focus_z.bar", E_focus_z);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_x.bar", E_incident_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_y.bar", E_incident_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_incident_z.bar", E_incident_z);
  save_array_file(outfile, file_stream, err_stream, dir, "angular_weights.bar", angular_weights);
  // Called only after every file above has been saved.
  finish_result_directory();
}
