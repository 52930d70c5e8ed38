/*
 * Drives the dipole radiation calculation. Construction checks a parameter record, derives the
 * five grid steps, builds the focal axes and the theta x phi pupil tables, zeroes the far and
 * refracted fields, sets a default dipole field and computes the Simpson 1/3 weights. A caller may
 * then replace the dipole field from arrays or files, run calculate_radiation to fill the far
 * field through far_field_sum, and run calculate_refraction, which reads that held far field, so
 * radiation has to come before refraction. save_results writes the axes and all three fields into
 * a new result directory.
 */
#include "radiation/dipole_radiation.hpp"

#include <cmath>

#include "numerics/finite_fields.hpp"
#include "numerics/grids.hpp"
#include "numerics/input_arrays.hpp"
#include "numerics/lens.hpp"
#include "numerics/messages.hpp"
#include "numerics/parameter_block.hpp"
#include "numerics/result_arrays.hpp"
#include "numerics/result_directory.hpp"
#include "numerics/simpson_weights.hpp"
#include "radiation/far_field_sum.hpp"

using namespace vantrel_internal;

namespace {

using complex_pupil = blitz::Array<std::complex<double>, 2>;
using complex_volume = blitz::Array<std::complex<double>, 3>;

// Sets the array to rows x columns and then gives every element value. A Blitz resize does not
// keep the old contents, so the fill is what leaves the array defined.
void resize_and_fill(complex_pupil& a, int rows, int columns, std::complex<double> value) {
  a.resize(rows, columns);
  a = value;
}

}  // namespace

// ---- Construction and messages ----------------------------------------------

dipole_radiation::dipole_radiation(vantrel_parameters p) : I(0.0, 0.0) {
  I = std::complex<double>(0.0, 1.0);
  reset_parameters(p);
}

int dipole_radiation::test_parameters(vantrel_parameters p) { return p.test(); }

void dipole_radiation::reset_parameters(vantrel_parameters p) {
  // Any result other than 1 from the record's own test goes to fatal_input_error. Loading and
  // initialising run only after the record has passed.
  if (test_parameters(p) != 1) fatal_input_error(err_stream);
  // load_parameters has to run before initialize, because initialize sizes every array from params
  // and samples the axes with the steps that load_parameters derives.
  load_parameters(p);
  initialize();
}

void dipole_radiation::load_parameters(vantrel_parameters p) {
  params = p;
  // record_steps returns the five spacings from the record. The axes, the Simpson weights and the
  // printed block all read these same members.
  std::tie(Dx, Dy, Dz, Dtheta, Dphi) = record_steps(params);
  show_output(parameter_block(out_stream, params, Dx, Dy, Dz, Dtheta, Dphi));
}

void dipole_radiation::show_output(std::string text) { print_output(text); }

void dipole_radiation::show_error(std::string text) { print_fatal_error(text); }

void dipole_radiation::show_outfile_error(std::string path) { fatal_write_error(err_stream, path); }

// ---- Grids and default fields -------------------------------------------------

void dipole_radiation::initialize() {
  // Every array is resized here from params. Calling initialize again therefore rebuilds all grids
  // and resets the far, refracted and dipole fields to their defaults.
  populate_x();
  populate_y();
  populate_z();
  populate_theta();
  populate_phi();
  populate_refracted_field();
  populate_far_field();
  initialize_E_dipole();
  calculate_simpson_13_weights();
}

// X, Y and Z hold the coordinates of every grid point, so that the far field
// combines arrays of one shape.
void dipole_radiation::populate_x() {
  sample_axis(x, params.Nx, params.xmin, Dx);
  X.resize(params.Nx, params.Ny, params.Nz);
  // The Blitz tensor index i broadcasts x along the first dimension, so X(i, j, k) = x(i) for
  // every j and k. Y and Z do the same along the second and third dimensions.
  X = x(blitz::tensor::i);
}

void dipole_radiation::populate_y() {
  sample_axis(y, params.Ny, params.ymin, Dy);
  Y.resize(params.Nx, params.Ny, params.Nz);
  Y = y(blitz::tensor::j);
}

void dipole_radiation::populate_z() {
  sample_axis(z, params.Nz, params.zmin, Dz);
  Z.resize(params.Nx, params.Ny, params.Nz);
  Z = z(blitz::tensor::k);
}

void dipole_radiation::populate_theta() {
  sample_axis(theta, params.Ntheta, params.theta_min, Dtheta);
  // calculate_refraction reads THETA and PHI at (i, j) with i < Ntheta and j < Nphi, so both are
  // spread to that pupil shape.
  spread_over_rows(THETA, theta, params.Nphi);
}

void dipole_radiation::populate_phi() {
  sample_axis(phi, params.Nphi, params.phi_min, Dphi);
  spread_over_columns(PHI, phi, params.Ntheta);
}

void dipole_radiation::populate_far_field() {
  for (complex_pupil* a : {&E_far_x, &E_far_y, &E_far_z})
    resize_and_fill(*a, params.Ntheta, params.Nphi, std::complex<double>(0.0, 0.0));
}

void dipole_radiation::populate_refracted_field() {
  for (complex_pupil* a : {&E_refracted_x, &E_refracted_y, &E_refracted_z})
    resize_and_fill(*a, params.Ntheta, params.Nphi, std::complex<double>(0.0, 0.0));
}

void dipole_radiation::initialize_E_dipole() {
  for (complex_volume* a : {&E_dipole_x, &E_dipole_y, &E_dipole_z})
    a->resize(params.Nx, params.Ny, params.Nz);
  // The default source is a uniform unit moment along x with no y or z part. A calculation run
  // without set_dipole_field still has a defined source.
  E_dipole_x = std::complex<double>(1.0, 0.0);
  E_dipole_y = std::complex<double>(0.0, 0.0);
  E_dipole_z = std::complex<double>(0.0, 0.0);
}

void dipole_radiation::calculate_simpson_13_weights() {
  simpson_weights.resize(params.Nx, params.Ny, params.Nz);
  // The :: prefix calls the free function of the same name, not this member. Each step goes
  // through simpson_step before it is passed on.
  simpson_weights = ::calculate_simpson_13_weights(params.Nx, params.Ny, params.Nz, simpson_step(Dx),
                                                   simpson_step(Dy), simpson_step(Dz));
}

// ---- Dipole field inputs ------------------------------------------------------

void dipole_radiation::set_dipole_field(complex_volume Ex, complex_volume Ey, complex_volume Ez) {
  // The extents are checked before any component is replaced, so the three held components are
  // never left with mixed shapes by this path.
  require_field_extents(err_stream, Ex, Ey, Ez, params.Nx, params.Ny, params.Nz);
  E_dipole_x = Ex;
  E_dipole_y = Ey;
  E_dipole_z = Ez;
}

void dipole_radiation::set_dipole_field(std::string file_x, std::string file_y, std::string file_z) {
  const std::string names[3] = {file_x, file_y, file_z};
  complex_volume read[3];
  // All three files are read into local arrays first and copied in only afterwards. The held field
  // changes only once every read has returned.
  read_field_files(infile, err_stream, names, read, params.Nx, params.Ny, params.Nz);
  E_dipole_x = read[0];
  E_dipole_y = read[1];
  E_dipole_z = read[2];
}

// ---- Far field and refraction -------------------------------------------------

void dipole_radiation::calculate_radiation() {
  // A new far_field_sum is built on each call from the current axes, weights and dipole field, so
  // a field set since the last run is the one used. run writes straight into the held far-field
  // arrays.
  const far_field_sum sum(x, y, z, simpson_weights, E_dipole_x, E_dipole_y, E_dipole_z);
  sum.run(theta, phi, params.f, params.lambda, E_far_x, E_far_y, E_far_z);
}

void dipole_radiation::calculate_radiation(complex_pupil& Ex, complex_pupil& Ey, complex_pupil& Ez) {
  // The caller's arrays are checked before the sum runs, so a bad shape costs no calculation.
  require_result_extents(err_stream, Ex, Ey, Ez, params.Ntheta, params.Nphi);
  calculate_radiation();
  copy_result_field(err_stream, E_far_x, E_far_y, E_far_z, Ex, Ey, Ez);
}

// The collecting lens turns each sample's direction onto the z axis and the
// far field with it; 1/sqrt(cos theta) is the lens's amplitude factor.
void dipole_radiation::calculate_refraction() {
  // Each pupil sample is refracted on its own: its far field goes through the lens matrix for its
  // theta and phi, and all three rows are scaled by the same factor. At theta = 60 degrees, cos
  // theta = 0.5 and the factor is 1/sqrt(0.5), about 1.414. At theta = 0 it is 1.
  for (int i = 0; i < params.Ntheta; ++i) {
    for (int j = 0; j < params.Nphi; ++j) {
      const double t = THETA(i, j);
      const double lens_amplitude = 1.0 / std::sqrt(std::cos(t));
      const polarisation_matrix m = collecting_lens_matrix(t, PHI(i, j));
      // All three far components are read before any refracted component is written, because each
      // refracted component mixes all three.
      const std::complex<double> fx = E_far_x(i, j), fy = E_far_y(i, j), fz = E_far_z(i, j);
      E_refracted_x(i, j) = apply_row(m, 0, fx, fy, fz) * lens_amplitude;
      E_refracted_y(i, j) = apply_row(m, 1, fx, fy, fz) * lens_amplitude;
      E_refracted_z(i, j) = apply_row(m, 2, fx, fy, fz) * lens_amplitude;
    }
  }
}

void dipole_radiation::calculate_refraction(complex_pupil& Ex, complex_pupil& Ey, complex_pupil& Ez) {
  require_result_extents(err_stream, Ex, Ey, Ez, params.Ntheta, params.Nphi);
  calculate_refraction();
  copy_result_field(err_stream, E_refracted_x, E_refracted_y, E_refracted_z, Ex, Ey, Ez);
}

void dipole_radiation::calculate_refracted_radiation(complex_pupil& Ex, complex_pupil& Ey,
                                                     complex_pupil& Ez) {
  require_result_extents(err_stream, Ex, Ey, Ez, params.Ntheta, params.Nphi);
  // The far field is computed into the held arrays first, because calculate_refraction reads them.
  // The refraction overload then fills the caller's arrays.
  calculate_radiation();
  calculate_refraction(Ex, Ey, Ez);
}

// ---- Saving -------------------------------------------------------------------

void dipole_radiation::save_results(std::string name) {
  require_finite_field(err_stream, "far field", E_far_x, E_far_y, E_far_z);
  require_finite_field(err_stream, "refracted field", E_refracted_x, E_refracted_y, E_refracted_z);
  // The directory name is built from name, the fixed tag and lambda. Every file saved below is
  // written under dir.
  const std::string dir = begin_result_directory(dir_stream, out_stream, name, "_rad_lambda_", params.lambda);
  save_parameter_copy(file_stream, dir, "simulation_parameters.dat", params);
  save_array_file(outfile, file_stream, err_stream, dir, "x.bar", x);
  save_array_file(outfile, file_stream, err_stream, dir, "y.bar", y);
  save_array_file(outfile, file_stream, err_stream, dir, "z.bar", z);
  save_array_file(outfile, file_stream, err_stream, dir, "theta.bar", theta);
  save_array_file(outfile, file_stream, err_stream, dir, "phi.bar", phi);
  save_array_file(outfile, file_stream, err_stream, dir, "E_far_x.bar", E_far_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_far_y.bar", E_far_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_far_z.bar", E_far_z);
  save_array_file(outfile, file_stream, err_stream, dir, "E_refracted_x.bar", E_refracted_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_refracted_y.bar", E_refracted_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_refracted_z.bar", E_refracted_z);
  save_array_file(outfile, file_stream, err_stream, dir, "E_dipole_x.bar", E_dipole_x);
  save_array_file(outfile, file_stream, err_stream, dir, "E_dipole_y.bar", E_dipole_y);
  save_array_file(outfile, file_stream, err_stream, dir, "E_dipole_z.bar", E_dipole_z);
  finish_result_directory();
}
