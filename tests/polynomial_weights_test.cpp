#include "numerics/polynomial_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

using test_support::stream_capture;
using test_support::temp_dir;
using test_support::write_file;
using cplx = std::complex<double>;

// Collects what is written to a standard stream while it lives.
blitz::Array<double, 1> array_of(const std::vector<double>& values) {
  blitz::Array<double, 1> a(static_cast<int>(values.size()));
  for (int j = 0; j < a.extent(0); ++j) a(j) = values[j];
  return a;
}

vantrel_parameters theta_grid(int Ntheta, int Nphi, double theta_min, double theta_max) {
  vantrel_parameters params;
  params.Ntheta = Ntheta;
  params.Nphi = Nphi;
  params.theta_min = theta_min;
  params.theta_max = theta_max;
  return params;
}

// Hand-evaluated polynomials: the result is A (cos P, sin P). The tolerance
// covers a few roundings of the sums and of cos/sin.
void expect_close(cplx actual, double A, double P, const std::string& label) {
  const cplx expected(A * std::cos(P), A * std::sin(P));
  EXPECT_NEAR(actual.real(), expected.real(), 1e-14 * (1 + std::abs(A)))
      << label << ": got " << actual << ", want " << expected;
  EXPECT_NEAR(actual.imag(), expected.imag(), 1e-14 * (1 + std::abs(A)))
      << label << ": got " << actual << ", want " << expected;
}

// Every row i of W holds the same value in all columns: rows[i].
void expect_rows(const blitz::Array<cplx, 2>& W, int Nphi,
                 const std::vector<std::pair<double, double>>& rows) {
  ASSERT_EQ(W.extent(0), static_cast<int>(rows.size()));
  ASSERT_EQ(W.extent(1), Nphi);
  for (int i = 0; i < W.extent(0); ++i)
    for (int j = 0; j < Nphi; ++j)
      expect_close(W(i, j), rows[i].first, rows[i].second,
                   "W(" + std::to_string(i) + ", " + std::to_string(j) + ")");
}

TEST(PolynomialWeights, EvaluatePolynomialWeightByHand) {
  struct eval_case {
    std::vector<double> amplitude, phase;
    double t;
    double A, P;  // evaluated by hand
  };
  const std::vector<eval_case> cases = {
      {{2, -1, 0.5}, {0, 0.5, 0.25}, 2.0, 6.5, 1.25},  // 2*4 - 2 + 0.5; 0 + 1 + 0.25
      {{2, -1, 0.5}, {0, 0.5, 0.25}, 0.0, 0.5, 0.25},  // theta^0 = 1 at theta = 0
      {{1, 0, 0, 0}, {0, 0, -1, 0}, -0.5, -0.125, 0.5},
      {{3}, {0.75}, 10.0, 3.0, 0.75},
      {{}, {}, 1.0, 0.0, 0.0},  // degree -1: no terms
  };
  for (const eval_case& c : cases) {
    const int N = static_cast<int>(c.amplitude.size()) - 1;
    const cplx w = evaluate_polynomial_weight(array_of(c.amplitude), array_of(c.phase), N, c.t);
    expect_close(w, c.A, c.P, "degree " + std::to_string(N) + " at t = " + std::to_string(c.t));
  }
}

TEST(PolynomialWeights, LoadPolynomialCoeffsReadsTheFirstValues) {
  temp_dir dir;
  const std::string name = dir / "coeffs.txt";
  write_file(name, "1.5 -2\n\n3e-1\t7");
  const blitz::Array<double, 1> three = load_polynomial_coeffs(name, 2);
  ASSERT_EQ(three.extent(0), 3);
  EXPECT_EQ(three(0), 1.5);
  EXPECT_EQ(three(1), -2.0);
  EXPECT_EQ(three(2), 0.3);
  EXPECT_EQ(load_polynomial_coeffs(name, 3)(3), 7.0);
  EXPECT_EQ(load_polynomial_coeffs(name, -1).extent(0), 0);
}

TEST(PolynomialWeights, FromFilesEvaluatesAndPrintsCoefficients) {
  temp_dir dir;
  const std::string amplitude = dir / "amplitude.txt", phase = dir / "phase.txt";
  write_file(amplitude, "1 0 0\n");
  write_file(phase, "0\n0\n0");
  stream_capture out(std::cout);
  const blitz::Array<cplx, 2> W = make_angular_weights(amplitude, phase, theta_grid(3, 5, 0.0, 1.0));
  expect_rows(W, 5, {{0, 0}, {0.25, 0}, {1, 0}});
  EXPECT_EQ(out.text(), "File: " + amplitude + " -  polynomial fit order 2\n" + "File: " + phase +
                            " -  polynomial fit order 2\n" +
                            "Amplitude coeffs:\n3\n [         1         0         0  ]\n"
                            "Phase coeffs:\n3\n [         0         0         0  ]\n");
}

TEST(PolynomialWeights, FromFilesCases) {
  struct file_case {
    std::string amplitude_text, phase_text;
    vantrel_parameters params;
    std::vector<std::pair<double, double>> rows;  // A and P of every row, by hand
  };
  const std::vector<file_case> cases = {
      {"2", "1.5", theta_grid(3, 2, 0.0, 1.0), {{2, 1.5}, {2, 1.5}, {2, 1.5}}},
      {"", "", theta_grid(2, 3, 0.0, 1.0), {{0, 0}, {0, 0}}},
      {"1 0", "0.5 0", theta_grid(1, 4, 0.7, 5.0), {{0.7, 0.35}}},              // one ring: theta_min
      {"1 1", "-1 0", theta_grid(3, 1, -1.0, 1.0), {{0, 1}, {1, 0}, {2, -1}}},  // theta = -1, 0, 1
  };
  for (const file_case& c : cases) {
    temp_dir dir;
    write_file(dir / "a.txt", c.amplitude_text);
    write_file(dir / "p.txt", c.phase_text);
    stream_capture out(std::cout);
    SCOPED_TRACE("amplitude \"" + c.amplitude_text + "\", phase \"" + c.phase_text + "\"");
    expect_rows(make_angular_weights(dir / "a.txt", dir / "p.txt", c.params), c.params.Nphi, c.rows);
  }
}

TEST(PolynomialWeights, FromArraysPrintsNothing) {
  struct array_case {
    std::vector<double> amplitude, phase;
    vantrel_parameters params;
    std::vector<std::pair<double, double>> rows;
  };
  const std::vector<array_case> cases = {
      {{1, 0}, {0, 0}, theta_grid(3, 4, 0.0, 2.0), {{0, 0}, {1, 0}, {2, 0}}},
      {{2}, {1.5}, theta_grid(1, 2, 0.3, 0.9), {{2, 1.5}}},
      {{1, 0}, {0.25, 1, 99}, theta_grid(2, 1, 0.0, 4.0), {{0, 1}, {4, 2}}},  // extra phase values unused
      {{1, 0, 0}, {0.5}, theta_grid(2, 1, 1.0, 2.0), {{1, 0.5}, {4, 2}}},  // missing phase values count as 0
  };
  for (const array_case& c : cases) {
    stream_capture out(std::cout);
    stream_capture err(std::cerr);
    expect_rows(make_angular_weights(array_of(c.amplitude), array_of(c.phase), c.params), c.params.Nphi,
                c.rows);
    EXPECT_EQ(out.text(), "");
    EXPECT_EQ(err.text(), "");
  }
}

TEST(PolynomialWeightsDeathTest, Failures) {
  temp_dir dir;
  const std::string two = dir / "two.txt", three = dir / "three.txt", missing = dir / "missing.txt";
  write_file(two, "1 2\n");
  write_file(three, "1 2 3\n");
  const vantrel_parameters params = theta_grid(3, 3, 0.0, 1.0);
  // Standard output goes to standard error in the dying process, so that the
  // order of both streams is checked.
  auto with_stdout_on_stderr = [](auto statement) {
    std::cout.rdbuf(std::cerr.rdbuf());
    statement();
  };
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(two, three, params); }),
              ::testing::ExitedWithCode(255),
              ::testing::Eq("File: " + two + " -  polynomial fit order 1\nFile: " + three +
                            " -  polynomial fit order 2\n"
                            "Input error: Polynomial coefficient files are not of equal lengths!\n"));
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(missing, three, params); }),
              ::testing::ExitedWithCode(255), ::testing::Eq("File error: Unable to read " + missing + "!\n"));
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(three, missing, params); }),
              ::testing::ExitedWithCode(255),
              ::testing::Eq("File: " + three + " -  polynomial fit order 2\nFile error: Unable to read " +
                            missing + "!\n"));
  EXPECT_EXIT(load_polynomial_coeffs(missing, 2), ::testing::ExitedWithCode(255),
              ::testing::Eq("File error: Unable to read " + missing + "!\n"));
}

}  // namespace
