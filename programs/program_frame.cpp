/*
 * Carries out the helpers that every calculation program calls in its frame: argument and record
 * checks that end the run with status -1, zero-filled field arrays sized from the record, the
 * phase-step pupil, the CARS records and excitation, and the saving of results. A program loads
 * its record first and sizes fields from it afterwards. Every failure path writes to standard
 * error and calls std::exit, so no caller sees a failed return.
 */
#include "programs/program_frame.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "focus/array_file.hpp"
#include "numerics/finite_fields.hpp"
#include "numerics/grids.hpp"
#include "numerics/result_file.hpp"

using namespace vantrel_internal;

void require_arguments(int argc, char* argv[], int needed, const char* argument_list) {
  // argc also counts the program name, so with needed = 4 the run goes on only when argc is at
  // least 5.
  if (argc - 1 >= needed) return;
  std::cerr << "Usage: " << argv[0] << argument_list;
  std::exit(-1);
}

vantrel_parameters load_record(const std::string& parameter_file) {
  vantrel_parameters params;
  // Any result of load other than 1 ends the run; no message is added here.
  if (params.load(parameter_file) != 1) std::exit(-1);
  return params;
}

memory_count focal_field_bytes(const vantrel_parameters& params) {
  // The product is formed in double so that large counts cannot wrap an int: 2000^3 is 8e9, past
  // INT_MAX. The factor 3 covers the x, y and z components.
  return 3 * complex_array_count(static_cast<double>(params.Nx) * params.Ny * params.Nz);
}

memory_count pupil_field_bytes(const vantrel_parameters& params) {
  return 3 * complex_array_count(static_cast<double>(params.Ntheta) * params.Nphi);
}

focal_field zero_focal_field(const vantrel_parameters& params) {
  focal_field field;
  // Each component is resized and then filled by scalar assignment, so the field starts at exactly
  // zero.
  for (auto* component : {&field.x, &field.y, &field.z}) {
    component->resize(params.Nx, params.Ny, params.Nz);
    *component = std::complex<double>(0.0, 0.0);
  }
  return field;
}

pupil_field zero_pupil_field(const vantrel_parameters& params) {
  pupil_field field;
  for (auto* component : {&field.x, &field.y, &field.z}) {
    component->resize(params.Ntheta, params.Nphi);
    *component = std::complex<double>(0.0, 0.0);
  }
  return field;
}

pupil_field uniform_x_pupil_field(const vantrel_parameters& params) {
  pupil_field field = zero_pupil_field(params);
  // Scalar assignment sets every element of x, leaving y and z at zero.
  field.x = std::complex<double>(1.0, 0.0);
  return field;
}

// ---- Phase-step pupil ---------------------------------------------------------

double azimuth_step(const vantrel_parameters& params) {
  // This check must come before grid_step, so a count below one never reaches it.
  if (params.Nphi < 1) {
    std::cerr << "Nphi = " << params.Nphi << " seems to set false! Exiting!\n";
    std::exit(-1);
  }
  return grid_step(params.Nphi, params.phi_min, params.phi_max);
}

pupil_field phase_step_pupil_field(const vantrel_parameters& params, double phi_step) {
  const double pi = 3.141592653589793;
  blitz::Array<double, 1> phi;
  // The samples are phi_min + k * phi_step, using the caller's step.
  sample_axis(phi, params.Nphi, params.phi_min, phi_step);
  pupil_field field = zero_pupil_field(params);
  // The value depends only on k, so every theta row repeats one pattern. With phi_min 0, step pi /
  // 2 and Nphi 4, the samples 0, pi / 2, pi and 3 pi / 2 give +1, +1, -1, -1.
  for (int i = 0; i < params.Ntheta; ++i) {
    for (int k = 0; k < params.Nphi; ++k) {
      // Ordered comparisons: a NaN sample fails the first and takes -1.
      const bool upper_half = phi(k) >= 0.0 && phi(k) < pi;
      field.x(i, k) = std::complex<double>(upper_half ? 1.0 : -1.0, 0.0);
    }
  }
  return field;
}

// ---- CARS: pump, Stokes and anti-Stokes ----------------------------------------

void require_matching_grids(const vantrel_parameters& pump, const vantrel_parameters& stokes) {
  vantrel_parameters comparison;
  // Copying the pump and taking the Stokes lambda makes the inequality test every field except
  // lambda.
  comparison = pump;
  comparison.lambda = stokes.lambda;
  if (comparison != stokes) {
    std::cerr << "Input error! The spatial parameters in the two files do not match! Exiting\n";
    std::exit(-1);
  }
}

vantrel_parameters anti_stokes_record(const vantrel_parameters& pump, const vantrel_parameters& stokes) {
  vantrel_parameters cars;
  // The other fields come from the Stokes record. Example: pump 0.8 and Stokes 1.0 give q1 = 2.5,
  // q2 = -1.0, s = 1.5, so lambda is about 0.667.
  cars = stokes;
  // Anti-Stokes frequency 2 * pump - Stokes, in wave numbers 1 / lambda.
  const double q1 = 2.0 / pump.lambda;
  const double q2 = -1.0 / stokes.lambda;
  const double s = q1 + q2;
  cars.lambda = 1.0 / s;
  return cars;
}

focal_field cars_excitation_field(const focal_field& pump, const focal_field& stokes) {
  const std::complex<double> two(2.0, 0.0);
  focal_field excitation;
  const blitz::Array<std::complex<double>, 3>* pump_components[] = {&pump.x, &pump.y, &pump.z};
  const blitz::Array<std::complex<double>, 3>* stokes_components[] = {&stokes.x, &stokes.y, &stokes.z};
  blitz::Array<std::complex<double>, 3>* excitation_components[] = {&excitation.x, &excitation.y,
                                                                    &excitation.z};
  for (int c = 0; c < 3; ++c) {
    const blitz::Array<std::complex<double>, 3>& P = *pump_components[c];
    const blitz::Array<std::complex<double>, 3>& S = *stokes_components[c];
    blitz::Array<std::complex<double>, 3>& E = *excitation_components[c];
    // E takes S's shape and P is indexed with S's extents, so the two fields must share extents.
    E.resize(S.shape());
    for (int i = 0; i < S.extent(0); ++i)
      for (int j = 0; j < S.extent(1); ++j)
        for (int k = 0; k < S.extent(2); ++k)
          E(i, j, k) = ((two * P(i, j, k)) * P(i, j, k)) * std::conj(S(i, j, k));
  }
  return excitation;
}

void require_finite_excitation(const focal_field& excitation) {
  // A single non-finite element in any component ends the run.
  if (holds_only_finite_numbers(excitation.x) && holds_only_finite_numbers(excitation.y) &&
      holds_only_finite_numbers(excitation.z))
    return;
  std::cerr
      << "Input error: The CARS excitation holds a value that is not a finite number for these inputs!\n";
  std::exit(-1);
}

void print_banner(const std::string& title) { std::cout << title << "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"; }

void save_focal_component(const std::string& path, const blitz::Array<std::complex<double>, 3>& component) {
  // The path is flushed before writing, so it shows even if the write then ends the run.
  std::cout << path << "\n" << std::flush;
  std::ofstream out;
  // A file that opens but cannot take the text (a full device) fails at the
  // write or the close, and is as unwritten as one that never opened.
  if (!write_result_file(out, path, [&component](std::ostream& text) { write_array(text, component); })) {
    std::cerr << "File error!! Unable to write " << path << "\n";
    std::exit(-1);
  }
}

void save_record(const std::string& path, vantrel_parameters params) {
  std::cout << path << "\n" << std::flush;
  // The record is taken by value; a failed save does not stop the run.
  params.save(path);
}
