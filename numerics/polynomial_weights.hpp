// Angular weights amplitude(theta) * exp(i phase(theta)) from two polynomials
// in theta, highest power first.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <string>

#include "parameters/vantrel_parameters.hpp"

// The first N + 1 numbers of a coefficient file.
blitz::Array<double, 1> load_polynomial_coeffs(std::string filename, int N);

namespace vantrel_internal {

// Every coefficient of a coefficient file (degree + 1 of them), read in one
// pass after determine_poly_fit_order's "File: " line. Unlike
// determine_poly_fit_order followed by load_polynomial_coeffs, which open the
// file twice, it serves a pipe or FIFO, which can be read only once.
blitz::Array<double, 1> read_polynomial_coeffs(std::string filename);

// "Amplitude coeffs:", the amplitude coefficients, "Phase coeffs:" and the
// phase coefficients on standard output, each line end flushed.
void print_polynomial_coeffs(const blitz::Array<double, 1>& amplitude_coeffs,
                             const blitz::Array<double, 1>& phase_coeffs);

}  // namespace vantrel_internal

// Ntheta x Nphi weights from an amplitude and a phase coefficient file.
blitz::Array<std::complex<double>, 2> make_angular_weights(std::string amplitude_file, std::string phase_file,
                                                           vantrel_parameters params);
// The same from coefficient arrays; nothing is read or printed.
blitz::Array<std::complex<double>, 2> make_angular_weights(blitz::Array<double, 1> amplitude_coeffs,
                                                           blitz::Array<double, 1> phase_coeffs,
                                                           vantrel_parameters params);

namespace vantrel_internal {
// Evaluates amplitude * exp(i phase) of the two polynomials (coefficients
// highest power first, degree N) at angle t.
std::complex<double> evaluate_polynomial_weight(const blitz::Array<double, 1>& amplitude_coeffs,
                                                const blitz::Array<double, 1>& phase_coeffs, int N, double t);
}  // namespace vantrel_internal
