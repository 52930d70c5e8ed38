// A caller of the focal-field calculator, linked as the README tells one to:
// a uniform x-polarised pupil field, handed over in array files, focused to
// three points on the x axis and compared at the middle one, the focus, with
// the closed form
//   E_x = (i f / lambda) exp(i k f) pi [2/3 (1 - c^1.5) + 2/5 (1 - c^2.5)],
// c = cos(theta_max), E_y = E_z = 0; then the results are saved. The first
// argument says how the result arrays are handed over (tiny_record.hpp).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "focus/vantrel.hpp"
#include "tiny_record.hpp"

int main(int argc, char** argv) {
  const double pi = 3.141592653589793;
  const vantrel_parameters p = tiny_record(3, 41, pi / 3, 41);
  const std::string files[3] = {"Ex.bar", "Ey.bar", "Ez.bar"};
  for (int c = 0; c < 3; ++c) write_constant_array<2>(files[c], {p.Ntheta, p.Nphi}, c == 0 ? 1.0 : 0.0);
  vantrel calculator(p);
  calculator.set_incident_field(files[0], files[1], files[2]);
  blitz::Array<std::complex<double>, 3> e[3];
  result_arrays<3>(argc, argv, {p.Nx, p.Ny, p.Nz}, e);
  calculator.calculate_focus(e[0], e[1], e[2]);
  calculator.save_results("link");

  const double k = 2 * pi / p.lambda;
  const double c = std::cos(p.theta_max);
  const std::complex<double> expected =
      std::complex<double>(0, p.f / p.lambda) * std::exp(std::complex<double>(0, k * p.f)) * pi *
      ((2.0 / 3) * (1 - std::pow(c, 1.5)) + (2.0 / 5) * (1 - std::pow(c, 2.5)));
  const double error =
      std::max({std::abs(e[0](1, 0, 0) - expected), std::abs(e[1](1, 0, 0)), std::abs(e[2](1, 0, 0))}) /
      std::abs(expected);
  // Simpson over 41 polar samples of a smooth integrand: about 1e-7.
  std::printf("%d x %d x %d focal field, at the focus relative error %.1e\n", e[0].extent(0), e[0].extent(1),
              e[0].extent(2), error);
  return error < 1e-6 ? 0 : 1;
}
