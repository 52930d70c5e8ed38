#include "numerics/simpson_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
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

TEST(SimpsonWeights, ValuesFormedWithTheStatedOperations) {
  // A step whose thirds are inexact tells h*4/3 from h/3*4 and (h+h)/3 from 2*(h/3).
  const std::vector<double> steps = {0.1, 0.7, -0.3, 1e-3, 2.0 / 3.0};
  for (double h : steps) {
    const blitz::Array<double, 2> w = calculate_simpson_13_weights(7, 1, h, 3.0);
    const double end = h / 3, odd = (h * 4) / 3, even = (h + h) / 3;
    const std::vector<double> expected = {end, odd, even, odd, even, odd, end};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(w(i, 0), expected[i]) << "h = " << h << " at " << i;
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

  // Products formed as (w1 * w2) * w3.
  const double h1 = 0.1, h2 = 0.7, h3 = 0.3;
  const std::vector<double> w1 = {h1 / 3, (h1 * 4) / 3, h1 / 3};
  const std::vector<double> w2 = {h2 / 3, (h2 * 4) / 3, (h2 + h2) / 3, (h2 * 4) / 3, h2 / 3};
  const std::vector<double> w3 = {h3 / 3, (h3 * 4) / 3, h3 / 3};
  const blitz::Array<double, 3> g = calculate_simpson_13_weights(3, 5, 3, h1, h2, h3);
  ASSERT_EQ(g.extent(1), 5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 3; ++k)
        EXPECT_EQ(g(i, j, k), (w1[i] * w2[j]) * w3[k]) << "(" << i << ", " << j << ", " << k << ")";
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
