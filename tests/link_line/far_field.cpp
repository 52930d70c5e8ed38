// A caller of the dipole radiation calculator, linked as the README tells one
// to: a unit x dipole at the origin, handed over in array files, radiates
// exp(i k f) / (4 pi f) times the part of e_x transverse to the direction s,
// (1 - sx^2, -sx sy, -sx sz), onto the sphere, and behind the collecting lens
// gives that factor over sqrt(cos t) times
// (cos^2 p cos t + sin^2 p, -(1 - cos t) sin p cos p, 0); then the results
// are saved. The first argument says how the result arrays are handed over
// (tiny_record.hpp), the second which entry fills them:
// "calculate_radiation" (the default), "calculate_refraction" (after
// calculate_radiation) or "calculate_refracted_radiation".
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <string>

#include "radiation/dipole_radiation.hpp"
#include "tiny_record.hpp"

int main(int argc, char** argv) {
  const double pi = 3.141592653589793;
  const std::string entry = argc > 2 ? argv[2] : "calculate_radiation";
  const bool refracted = entry != "calculate_radiation";
  // The far field reaches past pi/2, below the focal plane; the lens takes
  // rays up to pi/2 only.
  const vantrel_parameters p = tiny_record(1, 9, refracted ? 1.4 : 2.0, 9);
  const std::string files[3] = {"Ex.bar", "Ey.bar", "Ez.bar"};
  for (int c = 0; c < 3; ++c) write_constant_array<3>(files[c], {1, 1, 1}, c == 0 ? 1.0 : 0.0);
  dipole_radiation calculator(p);
  calculator.set_dipole_field(files[0], files[1], files[2]);
  blitz::Array<std::complex<double>, 2> e[3];
  result_arrays<2>(argc, argv, {p.Ntheta, p.Nphi}, e);
  if (entry == "calculate_radiation") calculator.calculate_radiation(e[0], e[1], e[2]);
  if (entry == "calculate_refraction") {
    calculator.calculate_radiation();
    calculator.calculate_refraction(e[0], e[1], e[2]);
  }
  if (entry == "calculate_refracted_radiation") calculator.calculate_refracted_radiation(e[0], e[1], e[2]);
  calculator.save_results("link");

  const double k = 2 * pi / p.lambda;
  const std::complex<double> amplitude = std::exp(std::complex<double>(0, k * p.f)) / (4 * pi * p.f);
  double error = 0;
  for (int i = 0; i < p.Ntheta; ++i) {
    for (int j = 0; j < p.Nphi; ++j) {
      const double t = p.theta_max * i / (p.Ntheta - 1), f = 2 * pi * j / (p.Nphi - 1);
      const double st = std::sin(t), ct = std::cos(t), sf = std::sin(f), cf = std::cos(f);
      const double sx = st * cf, sy = st * sf, sz = ct;
      const std::complex<double> expected[3] = {
          refracted ? amplitude / std::sqrt(ct) * (cf * cf * ct + sf * sf) : amplitude * (1 - sx * sx),
          refracted ? amplitude / std::sqrt(ct) * (-(1 - ct) * sf * cf) : -amplitude * sx * sy,
          refracted ? 0.0 : -amplitude * sx * sz};
      for (int c = 0; c < 3; ++c) error = std::max(error, std::abs(e[c](i, j) - expected[c]));
    }
  }
  error /= std::abs(amplitude);
  // Only rounding separates the two: the phase k f is about 7854 rad.
  std::printf("%d x %d %s field of a dipole, relative error %.1e\n", e[0].extent(0), e[0].extent(1),
              refracted ? "refracted" : "far", error);
  return error < 1e-11 ? 0 : 1;
}
