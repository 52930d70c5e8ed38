// The frame every calculation program runs: argument check, record loading,
// early rejection of records that cannot be run or whose arrays do not fit,
// the field arrays sized from the record, and what the focus programs add to
// it (the phase-step pupil, the pump and Stokes records and excitation of
// CARS).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <string>

#include "numerics/memory_count.hpp"
#include "parameters/vantrel_parameters.hpp"

// Three components over the pupil (Ntheta x Nphi), indexed (theta, phi).
struct pupil_field {
  blitz::Array<std::complex<double>, 2> x, y, z;
};

// Three components over the focal grid (Nx x Ny x Nz), indexed (x, y, z).
struct focal_field {
  blitz::Array<std::complex<double>, 3> x, y, z;
};

// With fewer than `needed` arguments: "Usage: <program><argument_list>" on
// standard error and exit status -1.
void require_arguments(int argc, char* argv[], int needed, const char* argument_list);

// The record of a parameter file; exit status -1 when it cannot be read
// (load has written its message).
vantrel_parameters load_record(const std::string& parameter_file);

// Ends the run before anything is sized when the record cannot be run:
// - a negative count, with the validation's messages;
// - a record that passes validation but from which the calculators would
//   derive a quantity that is not a finite number, so that every value of the
//   run would be nan or inf: "Input error: <quantity> is not a finite number
//   for this parameter record!\n", the quantity being the wave number 2 pi /
//   lambda, k f, the step of an axis, or k times the sampled coordinate of
//   largest magnitude of x, y or z;
// - theta samples beyond pi / 2, where a lens takes no ray and sqrt(cos
//   theta) has no value: "Input error: The theta samples reach beyond pi / 2
//   at theta_max, where a lens takes no ray!\n" (the last sample, which
//   rounding may take past theta_max), or "... beyond -pi / 2 at theta_min
//   ...";
// - grids whose element count no array can address: "Input error: Not enough
//   memory for the arrays of this parameter record!\n".
// Each ends with exit status -1.
void reject_unusable_record(const vantrel_parameters& params);

// For the radiation programs, after reject_unusable_record and the memory
// check (its work grows with the pupil's samples): ends the run with
// "Input error: <quantity> is not a finite number for this parameter
// record!\n", status -1, when the far field of the record's samples has no
// finite value whatever the dipole field: f^2, the squared distance R^2 from a
// sampled point f s of the sphere to the farthest grid point, or 1 / R^3 for
// the nearest grid point (a grid point on a sampled point of the sphere). A
// record that fails validation is left to the calculator.
void reject_unusable_far_field_record(const vantrel_parameters& params);

// For focus_radiation_chain, after reject_unusable_far_field_record: the same
// message for "The largest magnitude that the chain's second focal field can
// reach", the bound that the record sets on it: each focus multiplies the
// magnitude of its pupil field by at most f / lambda times the sum of its
// Simpson weights times sin(theta) sqrt(cos(theta)), the far field that of
// the dipole field by at most the sum of the grid's Simpson weights over 4 pi
// R, R the least distance from the sphere's samples to the grid, and the
// collecting lens by 1 / sqrt(cos(theta)).
void reject_unusable_chain_record(const vantrel_parameters& params);

// The threads of the run's team (numerics/thread_team.hpp), decided once.
int run_threads();

// Ends the run with "Input error: Not enough memory for the arrays of this
// parameter record!\n" and a line of figures ("The record needs about 96.3
// GB; this run may use 21.8 GB.\n"), status -1, unless the program's arrays
// (`arrays`, from memory_budget.hpp, for run_threads() threads) and the
// stacks of that team fit what the process can still get
// (memory_limits.hpp). Called before anything is sized; the run's parallel
// regions take that team from then on.
void require_memory(const vantrel_internal::memory_count& arrays);

// Ends the run with the memory message alone and status -1 (standard output
// flushed, a result file being written removed). An allocation that fails in a program
// linking this frame ends the run here, once, whichever threads run out of
// memory at once.
[[noreturn]] void out_of_memory();

// What the fields below take.
vantrel_internal::memory_count focal_field_bytes(const vantrel_parameters& params);
vantrel_internal::memory_count pupil_field_bytes(const vantrel_parameters& params);

focal_field zero_focal_field(const vantrel_parameters& params);
pupil_field zero_pupil_field(const vantrel_parameters& params);
// x component 1, y and z 0.
pupil_field uniform_x_pupil_field(const vantrel_parameters& params);

// ---- Phase-step pupil ---------------------------------------------------------

// Step between the record's azimuth samples, 0 for a single sample. A count
// below one ends the run with "Nphi = <Nphi> seems to set false! Exiting!\n"
// on standard error, status -1.
double azimuth_step(const vantrel_parameters& params);
// x component +1 where the azimuth sample phi_min + k * phi_step lies in
// [0, pi), -1 elsewhere (also for a NaN sample); y and z 0. Every theta row
// holds the same pattern.
pupil_field phase_step_pupil_field(const vantrel_parameters& params, double phi_step);

// ---- CARS: pump, Stokes and anti-Stokes ----------------------------------------

// Ends the run with "Input error! The spatial parameters in the two files do
// not match! Exiting\n" unless the records agree exactly in every field but lambda.
void require_matching_grids(const vantrel_parameters& pump, const vantrel_parameters& stokes);
// The Stokes record with the anti-Stokes wavelength 1 / (2 / lambda_pump - 1 / lambda_stokes).
vantrel_parameters anti_stokes_record(const vantrel_parameters& pump, const vantrel_parameters& stokes);
// The excitation 2 * P^2 * conj(S) per element and component, for the pump
// field P and the Stokes field S (same extents).
focal_field cars_excitation_field(const focal_field& pump, const focal_field& stokes);
// Ends the run with "Input error: The CARS excitation holds a value that is
// not a finite number for these inputs!\n" on standard error, status -1,
// unless every component holds only finite numbers (2 P^2 conj(S) may pass
// the largest double where P and S do not).
void require_finite_excitation(const focal_field& excitation);
// "<title>\n" and a rule of 31 tildes on standard output.
void print_banner(const std::string& title);
// "<path>\n" on standard output (flushed), then the component as an array file
// at path, whole or not at all. A file that cannot be opened, written or
// closed ends the run with "File error!! Unable to write <path>\n" on standard
// error, status -1.
void save_focal_component(const std::string& path, const blitz::Array<std::complex<double>, 3>& component);
// "<path>\n" on standard output (flushed), then the record with save, whose
// failure leaves only its own message.
void save_record(const std::string& path, vantrel_parameters params);
