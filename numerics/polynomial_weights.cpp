/*
 * Reads amplitude and phase polynomial coefficients and turns them into complex weights amplitude
 * * exp(i phase) on an Ntheta x Nphi pupil grid. Coefficients run highest power first; each theta
 * ring is evaluated once and its value copied along phi. make_angular_weights either reads both
 * coefficient files, printing them and ending the run when their lengths differ, or takes arrays
 * directly, with the degree set by the amplitude array.
 */
#include "numerics/polynomial_weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <vector>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"

namespace {

// Weights of every ring theta_i = theta_min + i * delta, the same along phi.
blitz::Array<std::complex<double>, 2> weights_on_theta_grid(const blitz::Array<double, 1>& amplitude_coeffs,
                                                            const blitz::Array<double, 1>& phase_coeffs,
                                                            int N, const vantrel_parameters& params) {
  blitz::Array<std::complex<double>, 2> weights(params.Ntheta, params.Nphi);
  // With Ntheta = 3, theta_min = 0 and theta_max = 1, delta is 0.5 and the rings lie at 0, 0.5 and
  // 1; a single ring gets delta 0 and sits at theta_min.
  const double delta = params.Ntheta == 1
                           ? 0.0
                           : (params.theta_max - params.theta_min) / static_cast<double>(params.Ntheta - 1);
  for (int i = 0; i < params.Ntheta; ++i) {
    const double theta = params.theta_min + static_cast<double>(i) * delta;
    weights(i, blitz::Range::all()) =
        vantrel_internal::evaluate_polynomial_weight(amplitude_coeffs, phase_coeffs, N, theta);
  }
  return weights;
}

}  // namespace

blitz::Array<double, 1> load_polynomial_coeffs(std::string filename, int N) {
  blitz::Array<double, 1> coeffs(N + 1);
  coeffs = 0.0;  // what a short file does not supply
  std::ifstream in(filename);
  if (!in.is_open()) file_read_error(filename);
  // Exactly N + 1 numbers are read; any further ones in the file are ignored.
  for (int j = 0; j <= N; ++j) in >> coeffs(j);
  return coeffs;
}

blitz::Array<double, 1> vantrel_internal::read_polynomial_coeffs(std::string filename) {
  const std::vector<double> numbers = read_polynomial_coeff_file(filename);
  blitz::Array<double, 1> coeffs(static_cast<int>(numbers.size()));
  std::copy(numbers.begin(), numbers.end(), coeffs.begin());
  return coeffs;
}

std::complex<double> vantrel_internal::evaluate_polynomial_weight(
    const blitz::Array<double, 1>& amplitude_coeffs, const blitz::Array<double, 1>& phase_coeffs, int N,
    double t) {
  // Highest power first; each term is formed, then added to its running sum.
  double amplitude = 0.0;
  double phase = 0.0;
  for (int j = 0; j <= N; ++j) {
    // coeffs(0) multiplies t^N and coeffs(N) the constant term: N = 2 with coefficients (1, 0, 3)
    // at t = 2 gives 4 + 0 + 3 = 7.
    const double power = std::pow(t, N - j);
    amplitude += amplitude_coeffs(j) * power;
    phase += phase_coeffs(j) * power;
  }
  const std::complex<double> I(0.0, 1.0);
  return amplitude * std::exp(I * phase);
}

void vantrel_internal::print_polynomial_coeffs(const blitz::Array<double, 1>& amplitude_coeffs,
                                               const blitz::Array<double, 1>& phase_coeffs) {
  std::cout << "Amplitude coeffs:" << std::endl;
  write_array(std::cout, amplitude_coeffs);
  std::cout << std::endl << "Phase coeffs:" << std::endl;
  write_array(std::cout, phase_coeffs);
  std::cout << std::endl;
}

blitz::Array<std::complex<double>, 2> make_angular_weights(std::string amplitude_file, std::string phase_file,
                                                           vantrel_parameters params) {
  const blitz::Array<double, 1> amplitude_coeffs = vantrel_internal::read_polynomial_coeffs(amplitude_file);
  const blitz::Array<double, 1> phase_coeffs = vantrel_internal::read_polynomial_coeffs(phase_file);
  // The degree comes from the amplitude array, so unequal lengths would leave the phase polynomial
  // short or cut.
  if (phase_coeffs.extent(0) != amplitude_coeffs.extent(0)) {
    std::cerr << "Input error: Polynomial coefficient files are not of equal lengths!\n";
    std::exit(-1);
  }
  vantrel_internal::print_polynomial_coeffs(amplitude_coeffs, phase_coeffs);
  // Two empty coefficient arrays give N = -1, so no term is summed and every weight is 0.
  return weights_on_theta_grid(amplitude_coeffs, phase_coeffs, amplitude_coeffs.extent(0) - 1, params);
}

blitz::Array<std::complex<double>, 2> make_angular_weights(blitz::Array<double, 1> amplitude_coeffs,
                                                           blitz::Array<double, 1> phase_coeffs,
                                                           vantrel_parameters params) {
  const int N = amplitude_coeffs.extent(0) - 1;
  // The phase polynomial takes the first N + 1 phase coefficients; those a
  // shorter phase array lacks count as 0.
  blitz::Array<double, 1> phase(N + 1);
  phase = 0.0;
  // With four amplitude coefficients (N = 3) and two phase ones, phase becomes (p0, p1, 0, 0); the
  // guard skips the copy when the phase array is empty.
  const int supplied = std::min(N + 1, phase_coeffs.extent(0));
  if (supplied > 0) phase(blitz::Range(0, supplied - 1)) = phase_coeffs(blitz::Range(0, supplied - 1));
  return weights_on_theta_grid(amplitude_coeffs, phase, N, params);
}
