#include "numerics/simpson_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

const std::string positive_message =
    "input error: from method calculate_simpson_13_weights\n\tnumber of input points should be positive!\n"
    "\taborting!\n";
const std::string odd_message =
    "input error: from method calculate_simpson_13_weights\n\tnumber of input points should be odd!\n"
    "\taborting!\n";

// One-dimensional weights of an n-point axis with step 3 are (1, 4, 2, 4, ..., 2, 4, 1).
struct grid_2d_case {
  int n1, n2;
  std::vector<double> expected;  // row-major, step 3 on both axes
};

TEST(SimpsonWeights, TwoDimensionalGridsWithStepThree) {
  const std::vector<grid_2d_case> cases = {
      {1, 1, {1}},
      {1, 3, {1, 4, 1}},
      {3, 1, {1, 4, 1}},
      {3, 5, {1, 4, 2, 4, 1, 4, 16, 8, 16, 4, 1, 4, 2, 4, 1}},
      {1, 7, {1, 4, 2, 4, 2, 4, 1}},
  };
  for (const grid_2d_case& c : cases) {
    const blitz::Array<double, 2> w = calculate_simpson_13_weights(c.n1, c.n2, 3.0, 3.0);
    ASSERT_EQ(w.extent(0), c.n1) << c.n1 << " x " << c.n2;
    ASSERT_EQ(w.extent(1), c.n2) << c.n1 << " x " << c.n2;
    for (int i = 0; i < c.n1; ++i)
      for (int j = 0; j < c.n2; ++j)
        EXPECT_EQ(w(i, j), c.expected[i * c.n2 + j])
            << c.n1 << " x " << c.n2 << " at (" << i << ", " << j << ")";
  }
}

// The one-dimensional weights of an n-point axis with step h: the second
// axis has one sample, whose weight is 1 when its step is 3.
std::vector<double> axis_weights(int n, double h) {
  const blitz::Array<double, 2> w = calculate_simpson_13_weights(n, 1, h, 3.0);
  return std::vector<double>(w.begin(), w.end());
}

const double epsilon = std::numeric_limits<double>::epsilon();

// Each weight is h/3 times 1, 4 or 2 up to the rounding of one product and
// one division (two units in the last place, stated as 4 epsilon), whatever
// order the two are taken in.
TEST(SimpsonWeights, WeightsAreTheTextbookValuesUpToRounding) {
  const std::vector<double> steps = {0.1, 0.7, -0.3, 1e-3, 2.0 / 3.0, 1e5};
  for (double h : steps) {
    const std::vector<double> w = axis_weights(9, h);
    const double pattern[9] = {1, 4, 2, 4, 2, 4, 2, 4, 1};
    for (int i = 0; i < 9; ++i) {
      const double textbook = h * pattern[i] / 3;
      EXPECT_NEAR(w[i], textbook, 4 * epsilon * std::abs(textbook)) << "h = " << h << " at " << i;
    }
  }
}

// The defining property of Simpson's rule: every polynomial of degree up to 3
// is integrated exactly over the axis x0 .. x0 + (n - 1) h, here the monomials
// x^d. The comparison allows the rounding of a sum of n terms and of the
// closed form, 1e-13 of the sum of the terms' magnitudes (n <= 201).
TEST(SimpsonWeights, PolynomialsUpToDegreeThreeAreIntegratedExactly) {
  const double x0 = 0.25;
  const std::vector<double> steps = {0.1, 0.37, -0.25, 1e-3, 2.0 / 3.0};
  for (double h : steps) {
    for (int n : {3, 5, 7, 21, 201}) {
      const std::vector<double> w = axis_weights(n, h);
      const double end = x0 + (n - 1) * h;
      for (int d = 0; d <= 3; ++d) {
        double sum = 0, magnitude = 0;
        for (int i = 0; i < n; ++i) {
          const double term = w[static_cast<std::size_t>(i)] * std::pow(x0 + i * h, d);
          sum += term;
          magnitude += std::abs(term);
        }
        const double exact = (std::pow(end, d + 1) - std::pow(x0, d + 1)) / (d + 1);
        EXPECT_NEAR(sum, exact, 1e-13 * magnitude) << "x^" << d << ", n = " << n << ", h = " << h;
      }
    }
  }
}

TEST(SimpsonWeights, AxisSumsAreTheAxisLength) {
  // Composite Simpson integrates 1 exactly: the weights sum to (n - 1) h, up to
  // the rounding of n additions (relative 1e-13 is generous for n <= 201).
  const std::vector<double> steps = {0.1, 0.37, 1.0, -0.25, 3.0};
  for (double h : steps) {
    for (int n = 1; n <= 201; n += 2) {
      const blitz::Array<double, 2> w = calculate_simpson_13_weights(n, 1, h, 3.0);
      const double expected = n == 1 ? h / 3 : (n - 1) * h;
      EXPECT_NEAR(blitz::sum(w), expected, 1e-13 * std::abs(expected)) << "n = " << n << ", h = " << h;
    }
  }
}

TEST(SimpsonWeights, StepIsNotExamined) {
  const blitz::Array<double, 2> zero = calculate_simpson_13_weights(5, 3, 0.0, 3.0);
  EXPECT_EQ(blitz::max(blitz::abs(zero)), 0.0);
  const blitz::Array<double, 2> negative = calculate_simpson_13_weights(3, 3, -3.0, 3.0);
  EXPECT_EQ(negative(1, 1), -16.0);
  EXPECT_EQ(negative(0, 0), -1.0);
}

TEST(SimpsonWeights, ThreeDimensionalGrids) {
  const blitz::Array<double, 3> w = calculate_simpson_13_weights(3, 3, 1, 3.0, 3.0, 3.0);
  ASSERT_EQ(w.extent(0), 3);
  ASSERT_EQ(w.extent(1), 3);
  ASSERT_EQ(w.extent(2), 1);
  const double expected[3][3] = {{1, 4, 1}, {4, 16, 4}, {1, 4, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(w(i, j, 0), expected[i][j]) << "(" << i << ", " << j << ", 0)";

  // A product of polynomials of degree up to 3 in x, y and z is integrated
  // exactly over the box: the product of the three one-dimensional integrals.
  // Tolerance as for one axis, 1e-13 of the sum of the terms' magnitudes.
  const int n[3] = {3, 5, 7};
  const double h[3] = {0.1, 0.7, -0.3}, start[3] = {0.25, -1.0, 2.0};
  const blitz::Array<double, 3> g = calculate_simpson_13_weights(n[0], n[1], n[2], h[0], h[1], h[2]);
  ASSERT_EQ(g.extent(0), n[0]);
  ASSERT_EQ(g.extent(1), n[1]);
  ASSERT_EQ(g.extent(2), n[2]);
  const auto monomial_integral = [&](int axis, int d) {
    const double end = start[axis] + (n[axis] - 1) * h[axis];
    return (std::pow(end, d + 1) - std::pow(start[axis], d + 1)) / (d + 1);
  };
  const int powers[][3] = {{0, 0, 0}, {1, 2, 3}, {3, 0, 1}, {2, 3, 2}, {3, 3, 3}};
  for (const auto& d : powers) {
    double sum = 0, magnitude = 0;
    for (int i = 0; i < n[0]; ++i)
      for (int j = 0; j < n[1]; ++j)
        for (int k = 0; k < n[2]; ++k) {
          const double term = g(i, j, k) * std::pow(start[0] + i * h[0], d[0]) *
                              std::pow(start[1] + j * h[1], d[1]) * std::pow(start[2] + k * h[2], d[2]);
          sum += term;
          magnitude += std::abs(term);
        }
    const double exact = monomial_integral(0, d[0]) * monomial_integral(1, d[1]) * monomial_integral(2, d[2]);
    EXPECT_NEAR(sum, exact, 1e-13 * magnitude) << "x^" << d[0] << " y^" << d[1] << " z^" << d[2];
  }
}

struct bad_counts_case {
  std::vector<int> counts;  // two or three
  const std::string* message;
};

TEST(SimpsonWeightsDeathTest, BadCountsEndTheProcess) {
  const std::vector<bad_counts_case> cases = {
      {{2, 3}, &odd_message},       {{3, 4}, &odd_message},          {{0, 2}, &positive_message},
      {{3, -1}, &positive_message}, {{-1, 3, 3}, &positive_message}, {{2, 3, 0}, &positive_message},
      {{3, 3, 2}, &odd_message},    {{4, 3, 3}, &odd_message},
  };
  for (const bad_counts_case& c : cases) {
    const std::vector<int>& n = c.counts;
    std::string label;
    for (int v : n) label += std::to_string(v) + " ";
    SCOPED_TRACE("counts " + label);
    if (n.size() == 2)
      EXPECT_EXIT(calculate_simpson_13_weights(n[0], n[1], 3.0, 3.0), ::testing::ExitedWithCode(255),
                  ::testing::Eq(*c.message));
    else
      EXPECT_EXIT(calculate_simpson_13_weights(n[0], n[1], n[2], 3.0, 3.0, 3.0),
                  ::testing::ExitedWithCode(255), ::testing::Eq(*c.message));
  }
}

}  // namespace
