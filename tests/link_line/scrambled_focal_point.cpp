// A caller of the scrambled focal-field calculator, linked as the README
// tells one to: one initial ring at theta 0, spread by a scrambler (handed
// over in array files) over every scrambled ring, focuses on three points on
// the x axis; at the middle one, the focus,
//   E_x = (i f / lambda) exp(i k f) 2 pi (1 - cos theta_max), E_y = E_z = 0;
// then the results are saved. The first argument says how the result arrays
// are handed over (tiny_record.hpp).
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "scrambled_focus/vantrelws.hpp"
#include "tiny_record.hpp"

int main(int argc, char** argv) {
  const double pi = 3.141592653589793;
  const vantrel_parameters initial = tiny_record(3, 1, 1, 9);
  const vantrel_parameters scrambled = tiny_record(3, 21, pi / 3, 9);
  const std::string files[2] = {"scrambler_real.bar", "scrambler_imaginary.bar"};
  for (int part = 0; part < 2; ++part)
    write_constant_array<2>(files[part], {scrambled.Ntheta, initial.Ntheta}, part == 0 ? 1.0 : 0.0);
  vantrelws calculator(initial, scrambled);
  calculator.set_scrambler(files[0], files[1]);
  blitz::Array<std::complex<double>, 3> e[3];
  result_arrays<3>(argc, argv, {scrambled.Nx, scrambled.Ny, scrambled.Nz}, e);
  calculator.calculate_focus(e[0], e[1], e[2]);
  calculator.save_results("link");

  const double k = 2 * pi / scrambled.lambda;
  const std::complex<double> expected = std::complex<double>(0, scrambled.f / scrambled.lambda) *
                                        std::exp(std::complex<double>(0, k * scrambled.f)) * 2.0 * pi *
                                        (1 - std::cos(scrambled.theta_max));
  const double error =
      std::max({std::abs(e[0](1, 0, 0) - expected), std::abs(e[1](1, 0, 0)), std::abs(e[2](1, 0, 0))}) /
      std::abs(expected);
  // Simpson over 21 polar samples of sin(theta): below 1e-7.
  std::printf("%d x %d x %d scrambled focal field, at the focus relative error %.1e\n", e[0].extent(0),
              e[0].extent(1), e[0].extent(2), error);
  return error < 1e-6 ? 0 : 1;
}
