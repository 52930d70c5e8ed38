#include "numerics/finite_fields.hpp"

#include <cmath>

#include "numerics/messages.hpp"

namespace {

bool finite(std::complex<double> v) { return std::isfinite(v.real()) && std::isfinite(v.imag()); }

[[noreturn]] void non_finite_field(std::stringstream& err_stream, const std::string& field) {
  reset_stream(err_stream);
  err_stream << "Input error: The " << field
             << " holds a value that is not a finite number for these inputs!\n";
  print_fatal_error(err_stream.str());
}

}  // namespace

bool holds_only_finite_numbers(const blitz::Array<std::complex<double>, 2>& a) {
  for (auto v = a.begin(); v != a.end(); ++v)
    if (!finite(*v)) return false;
  return true;
}

bool holds_only_finite_numbers(const blitz::Array<std::complex<double>, 3>& a) {
  for (auto v = a.begin(); v != a.end(); ++v)
    if (!finite(*v)) return false;
  return true;
}

void require_finite_field(std::stringstream& err_stream, const std::string& field,
                          const blitz::Array<std::complex<double>, 2>& x,
                          const blitz::Array<std::complex<double>, 2>& y,
                          const blitz::Array<std::complex<double>, 2>& z) {
  if (!holds_only_finite_numbers(x) || !holds_only_finite_numbers(y) || !holds_only_finite_numbers(z))
    non_finite_field(err_stream, field);
}

void require_finite_field(std::stringstream& err_stream, const std::string& field,
                          const blitz::Array<std::complex<double>, 3>& x,
                          const blitz::Array<std::complex<double>, 3>& y,
                          const blitz::Array<std::complex<double>, 3>& z) {
  if (!holds_only_finite_numbers(x) || !holds_only_finite_numbers(y) || !holds_only_finite_numbers(z))
    non_finite_field(err_stream, field);
}
