// A caller of the dipole radiation calculator, linked as the README tells one
// to: a unit x dipole at the origin, handed over in array files, radiates
// exp(i k f) / (4 pi f) times the part of e_x transverse to the direction s,
// (1 - sx^2, -sx sy, -sx sz), onto the sphere; then the results are saved.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "radiation/dipole_radiation.hpp"
#include "tiny_record.hpp"

int main() {
  const double pi = 3.141592653589793;
  const vantrel_parameters p = tiny_record(9, 2.0, 9);
  const std::string files[3] = {"Ex.bar", "Ey.bar", "Ez.bar"};
  for (int c = 0; c < 3; ++c) write_constant_array<3>(files[c], {1, 1, 1}, c == 0 ? 1.0 : 0.0);
  dipole_radiation calculator(p);
  calculator.set_dipole_field(files[0], files[1], files[2]);
  blitz::Array<std::complex<double>, 2> ex(p.Ntheta, p.Nphi), ey(p.Ntheta, p.Nphi), ez(p.Ntheta, p.Nphi);
  calculator.calculate_radiation(ex, ey, ez);
  calculator.save_results("link");

  const double k = 2 * pi / p.lambda;
  const std::complex<double> amplitude = std::exp(std::complex<double>(0, k * p.f)) / (4 * pi * p.f);
  double error = 0;
  for (int i = 0; i < p.Ntheta; ++i) {
    for (int j = 0; j < p.Nphi; ++j) {
      const double t = p.theta_max * i / (p.Ntheta - 1), f = 2 * pi * j / (p.Nphi - 1);
      const double sx = std::sin(t) * std::cos(f), sy = std::sin(t) * std::sin(f), sz = std::cos(t);
      error = std::max({error, std::abs(ex(i, j) - amplitude * (1 - sx * sx)),
                        std::abs(ey(i, j) + amplitude * sx * sy), std::abs(ez(i, j) + amplitude * sx * sz)});
    }
  }
  error /= std::abs(amplitude);
  // Only rounding separates the two: the phase k f is about 7854 rad.
  std::printf("far field of a dipole, relative error %.1e\n", error);
  return error < 1e-11 ? 0 : 1;
}
