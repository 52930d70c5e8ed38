// The vectorised, threaded far-field sum against the plain formula with one
// scalar complex exponential per term.
#include "radiation/far_field_sum.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>

namespace {

using cplx = std::complex<double>;
using grid3 = blitz::Array<double, 3>;
using field3 = blitz::Array<cplx, 3>;
using field2 = blitz::Array<cplx, 2>;

struct setup {
  grid3 X, Y, Z, W;
  field3 Ex, Ey, Ez;
  blitz::Array<double, 1> theta, phi;
};

// A 5 x 7 x 9 volume of dipoles (a partial block and a partial vector at the end).
setup make_setup() {
  setup s;
  for (grid3* a : {&s.X, &s.Y, &s.Z, &s.W}) a->resize(5, 7, 9);
  for (field3* e : {&s.Ex, &s.Ey, &s.Ez}) e->resize(5, 7, 9);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 7; ++j)
      for (int k = 0; k < 9; ++k) {
        s.X(i, j, k) = -1 + 0.5 * i, s.Y(i, j, k) = -1.5 + 0.5 * j, s.Z(i, j, k) = -2 + 0.5 * k;
        s.W(i, j, k) = 0.1 + 0.01 * (i + j + k);
        s.Ex(i, j, k) = cplx(std::cos(i + k), 0.3 * j);
        s.Ey(i, j, k) = cplx(0.2 * k, -std::sin(i * j));
        s.Ez(i, j, k) = cplx(0.5, 0.1 * (i - k));
      }
  s.theta.resize(4), s.phi.resize(6);
  for (int i = 0; i < 4; ++i) s.theta(i) = 0.4 * i;
  for (int j = 0; j < 6; ++j) s.phi(j) = 1.1 * j;
  return s;
}

// The far field at one sphere point, term by term as the formula reads.
void reference(const setup& s, double theta, double phi, double f, double k, cplx e[3]) {
  const double sx = f * std::sin(theta) * std::cos(phi), sy = f * std::sin(theta) * std::sin(phi),
               sz = f * std::cos(theta);
  e[0] = e[1] = e[2] = 0;
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 7; ++j)
      for (int q = 0; q < 9; ++q) {
        const double dx = sx - s.X(i, j, q), dy = sy - s.Y(i, j, q), dz = sz - s.Z(i, j, q);
        const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double P =
            f * k - k * (std::sin(theta) * std::cos(phi) * s.X(i, j, q) +
                         std::sin(theta) * std::sin(phi) * s.Y(i, j, q) + std::cos(theta) * s.Z(i, j, q));
        const cplx G = -std::exp(cplx(0, P)) / (4 * M_PI * R * R * R);
        const cplx mx = s.Ex(i, j, q), my = s.Ey(i, j, q), mz = s.Ez(i, j, q);
        const double w = s.W(i, j, q);
        e[0] += (-mx * (dy * dy + dz * dz) + my * dx * dy + mz * dx * dz) * G * w;
        e[1] += (mx * dx * dy - my * (dx * dx + dz * dz) + mz * dy * dz) * G * w;
        e[2] += (mx * dx * dz + my * dy * dz - mz * (dx * dx + dy * dy)) * G * w;
      }
}

void compute(const setup& s, double f, double lambda, field2& Ex, field2& Ey, field2& Ez) {
  for (field2* e : {&Ex, &Ey, &Ez}) e->resize(4, 6);
  const far_field_sum sum(s.X, s.Y, s.Z, s.W, s.Ex, s.Ey, s.Ez);
  testing::internal::CaptureStdout();
  sum.run(s.theta, s.phi, f, lambda, Ex, Ey, Ez);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "4%\t29%\t54%\t79%\tDone\n");
}

}  // namespace

TEST(far_field_sum, agrees_with_the_formula_within_1e_12_of_the_largest_magnitude) {
  const setup s = make_setup();
  for (const double f : {10.0, 1000.0}) {
    field2 Ex, Ey, Ez;
    compute(s, f, 0.8, Ex, Ey, Ez);
    double largest = 0, worst = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 6; ++j) {
        cplx e[3];
        reference(s, s.theta(i), s.phi(j), f, 2 * M_PI / 0.8, e);
        const cplx got[3] = {Ex(i, j), Ey(i, j), Ez(i, j)};
        for (int c = 0; c < 3; ++c) {
          largest = std::max(largest, std::abs(e[c]));
          worst = std::max(worst, std::abs(got[c] - e[c]));
        }
      }
    EXPECT_LE(worst, 1e-12 * largest) << "f = " << f;
  }
}

TEST(far_field_sum, result_does_not_depend_on_the_number_of_threads) {
  const setup s = make_setup();
  field2 one_x, one_y, one_z, all_x, all_y, all_z;
  const int cores = omp_get_max_threads();
  omp_set_num_threads(1);
  compute(s, 100.0, 0.8, one_x, one_y, one_z);
  omp_set_num_threads(std::max(cores, 4));
  compute(s, 100.0, 0.8, all_x, all_y, all_z);
  omp_set_num_threads(cores);
  EXPECT_TRUE(blitz::all(one_x == all_x) && blitz::all(one_y == all_y) && blitz::all(one_z == all_z));
}
