// Polynomial coefficient files: the amplitude text before the first '|' of
// the input, the phase text after it (the same text when there is none).
// The degree is the count of numbers less one, load_polynomial_coeffs gives
// that many numbers plus one in file order, read_polynomial_coeffs reads the
// same numbers in one pass, and the weights of two files of equal degree have
// the record's extents.
#include <algorithm>
#include <complex>
#include <sstream>
#include <vector>

#include "fuzz_support.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/polynomial_weights.hpp"

using namespace vantrel_internal;

using fuzz_support::memory_file;
using fuzz_support::require;

namespace {

// The numbers that double extraction reads from the start of the text.
std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> numbers;
  double x;
  while (in >> x) numbers.push_back(x);
  return numbers;
}

blitz::Array<double, 1> checked_coefficients(memory_file& file, const std::string& text) {
  file.assign(text);
  const std::vector<double> numbers = numbers_of(text);
  const int N = determine_poly_fit_order(file.path());
  require(N == static_cast<int>(numbers.size()) - 1, "the degree is the count of numbers less one");
  const blitz::Array<double, 1> coeffs = load_polynomial_coeffs(file.path(), N);
  require(coeffs.extent(0) == N + 1, "degree + 1 coefficients");
  require(std::equal(numbers.begin(), numbers.end(), coeffs.begin()), "the coefficients in file order");
  const blitz::Array<double, 1> once = read_polynomial_coeffs(file.path());
  require(once.extent(0) == N + 1 && std::equal(numbers.begin(), numbers.end(), once.begin()),
          "one pass reads the same coefficients");
  return coeffs;
}

vantrel_parameters small_record() {
  vantrel_parameters params;
  params.set_default();
  params.Ntheta = 3;
  params.Nphi = 3;
  return params;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory_file amplitude_file("amplitude");
  static memory_file phase_file("phase");
  const std::string text = fuzz_support::as_text(data, size);
  const std::size_t bar = text.find('|');
  const std::string amplitude_text = text.substr(0, bar);
  const std::string phase_text = bar == std::string::npos ? text : text.substr(bar + 1);

  const blitz::Array<double, 1> amplitude = checked_coefficients(amplitude_file, amplitude_text);
  const blitz::Array<double, 1> phase = checked_coefficients(phase_file, phase_text);
  const vantrel_parameters params = small_record();
  // The form from arrays takes phase arrays of any length.
  const blitz::Array<std::complex<double>, 2> from_arrays = make_angular_weights(amplitude, phase, params);
  require(from_arrays.extent(0) == params.Ntheta && from_arrays.extent(1) == params.Nphi,
          "Ntheta x Nphi weights");
  if (amplitude.extent(0) == phase.extent(0)) {
    const blitz::Array<std::complex<double>, 2> from_files =
        make_angular_weights(amplitude_file.path(), phase_file.path(), params);
    require(from_files.extent(0) == params.Ntheta && from_files.extent(1) == params.Nphi,
            "Ntheta x Nphi weights");
  }
  return 0;
}
