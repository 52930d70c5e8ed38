// The frame every calculation program runs: argument check, record loading,
// early rejection of records that could not even size an array, and the
// field arrays sized from the record.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <string>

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

// A record with a negative count cannot size the program's arrays: it ends
// the run with the validation's messages before anything is sized.
void reject_negative_counts(vantrel_parameters params);

focal_field zero_focal_field(const vantrel_parameters& params);
pupil_field zero_pupil_field(const vantrel_parameters& params);
// x component 1, y and z 0.
pupil_field uniform_x_pupil_field(const vantrel_parameters& params);
