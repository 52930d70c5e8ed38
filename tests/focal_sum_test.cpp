// The vectorised, threaded focal sum against a plain loop of scalar complex
// exponentials, term by term.
#include "numerics/focal_sum.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>

namespace {

using cplx = std::complex<double>;
using pupil = blitz::Array<cplx, 2>;
using field3 = blitz::Array<cplx, 3>;

struct setup {
  pupil kx, ky, kz, Cx, Cy, Cz;
  blitz::Array<double, 1> x, y, z;
};

// Pupil sizes that leave a partial block and a partial vector at the end.
setup make_setup(int ntheta, int nphi) {
  setup s;
  const double k = 2 * M_PI / 0.8;
  for (pupil* a : {&s.kx, &s.ky, &s.kz, &s.Cx, &s.Cy, &s.Cz}) a->resize(ntheta, nphi);
  for (int a = 0; a < ntheta; ++a)
    for (int b = 0; b < nphi; ++b) {
      const double t = 1.2 * a / ntheta, f = 6.2 * b / nphi;
      s.kx(a, b) = cplx(0, k * std::sin(t) * std::cos(f));
      s.ky(a, b) = cplx(0, k * std::sin(t) * std::sin(f));
      s.kz(a, b) = cplx(0, k * std::cos(t));
      s.Cx(a, b) = cplx(std::sin(3 * t), 0.1 * b);
      s.Cy(a, b) = cplx(0.2 * std::cos(f), -0.3 * a);
      s.Cz(a, b) = cplx(std::cos(t), std::sin(2 * f));
    }
  s.x.resize(3), s.y.resize(5), s.z.resize(7);
  for (int i = 0; i < 3; ++i) s.x(i) = -2.0 + 2.0 * i;
  for (int j = 0; j < 5; ++j) s.y(j) = -1.5 + 0.75 * j;
  for (int j = 0; j < 7; ++j) s.z(j) = -30 + 10.0 * j;  // large phases exercise the range reduction
  return s;
}

cplx reference_sum(const setup& s, const pupil& C, double x, double y, double z) {
  cplx sum = 0;
  for (int a = 0; a < C.extent(0); ++a)
    for (int b = 0; b < C.extent(1); ++b)
      sum += C(a, b) * std::exp((s.kx(a, b) * x + s.ky(a, b) * y) + s.kz(a, b) * z);
  return sum;
}

void compute(const setup& s, cplx prefactor, field3& Ex, field3& Ey, field3& Ez) {
  for (field3* e : {&Ex, &Ey, &Ez}) e->resize(3, 5, 7);
  const focal_sum sum(s.kx, s.ky, s.kz, s.Cx, s.Cy, s.Cz);
  testing::internal::CaptureStdout();
  sum.run(s.x, s.y, s.z, prefactor, Ex, Ey, Ez);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1%\t34%\t68%\tDone\n");
}

}  // namespace

TEST(focal_sum, agrees_with_scalar_exponentials_within_1e_12_of_the_largest_magnitude) {
  for (const auto& shape : {std::pair<int, int>{1, 1}, {3, 5}, {21, 41}, {17, 31}}) {
    const setup s = make_setup(shape.first, shape.second);
    const cplx prefactor(0.5, -2.0);
    field3 Ex, Ey, Ez;
    compute(s, prefactor, Ex, Ey, Ez);
    double largest = 0, worst = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 5; ++j)
        for (int k = 0; k < 7; ++k) {
          const cplx expected[3] = {prefactor * reference_sum(s, s.Cx, s.x(i), s.y(j), s.z(k)),
                                    prefactor * reference_sum(s, s.Cy, s.x(i), s.y(j), s.z(k)),
                                    prefactor * reference_sum(s, s.Cz, s.x(i), s.y(j), s.z(k))};
          const cplx got[3] = {Ex(i, j, k), Ey(i, j, k), Ez(i, j, k)};
          for (int c = 0; c < 3; ++c) {
            largest = std::max(largest, std::abs(expected[c]));
            worst = std::max(worst, std::abs(got[c] - expected[c]));
          }
        }
    EXPECT_LE(worst, 1e-12 * largest) << shape.first << " x " << shape.second;
  }
}

TEST(focal_sum, result_does_not_depend_on_the_number_of_threads) {
  const setup s = make_setup(21, 41);
  field3 one_x, one_y, one_z, all_x, all_y, all_z;
  const int cores = omp_get_max_threads();
  omp_set_num_threads(1);
  compute(s, 1.0, one_x, one_y, one_z);
  omp_set_num_threads(std::max(cores, 4));
  compute(s, 1.0, all_x, all_y, all_z);
  omp_set_num_threads(cores);
  EXPECT_TRUE(blitz::all(one_x == all_x) && blitz::all(one_y == all_y) && blitz::all(one_z == all_z));
}
