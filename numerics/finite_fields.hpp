// Result fields that hold only finite numbers: the test, and the calculators'
// refusal to save a field that holds nan or inf.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <sstream>
#include <string>

namespace vantrel_internal {

// Whether every real and imaginary part of the array is a finite number.
bool holds_only_finite_numbers(const blitz::Array<std::complex<double>, 2>& a);
bool holds_only_finite_numbers(const blitz::Array<std::complex<double>, 3>& a);

// Unless all three components hold only finite numbers: "Input error: The
// <field> holds a value that is not a finite number for these inputs!\n",
// composed in err_stream, through print_fatal_error (status -1).
void require_finite_field(std::stringstream& err_stream, const std::string& field,
                          const blitz::Array<std::complex<double>, 2>& x,
                          const blitz::Array<std::complex<double>, 2>& y,
                          const blitz::Array<std::complex<double>, 2>& z);
void require_finite_field(std::stringstream& err_stream, const std::string& field,
                          const blitz::Array<std::complex<double>, 3>& x,
                          const blitz::Array<std::complex<double>, 3>& y,
                          const blitz::Array<std::complex<double>, 3>& z);

}  // namespace vantrel_internal
