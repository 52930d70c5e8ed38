/*
 * Checks the polynomial angular weights against values worked by hand. It covers
 * evaluate_polynomial_weight on coefficient arrays, load_polynomial_coeffs and
 * read_polynomial_coeffs on text files, and make_angular_weights built from two files or two
 * arrays, where every entry should be A (cos P, sin P) with A and P the amplitude and phase
 * polynomials at that ring's theta. Helpers turn vectors into blitz arrays, build parameter
 * records holding the grid, and compare whole weight tables row by row. Standard output is
 * captured and compared exactly, and files are also passed through pipes and FIFOs. Failing inputs
 * must end the process with status 255 and fixed messages.
 */
#include "numerics/polynomial_weights.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "text_channels.hpp"

using namespace vantrel_internal;

namespace {

using test_support::replace_all;
using test_support::stream_capture;
using test_support::temp_dir;
using test_support::text_by_name;
using test_support::text_channel;
using test_support::write_file;
using cplx = std::complex<double>;

// Collects what is written to a standard stream while it lives.
blitz::Array<double, 1> array_of(const std::vector<double>& values) {
  // Copies the values into a blitz array of the same length, so cases can be written as brace
  // lists; an empty list gives an extent-0 array.
  blitz::Array<double, 1> a(static_cast<int>(values.size()));
  for (int j = 0; j < a.extent(0); ++j) a(j) = values[j];
  return a;
}

// Sets only the four grid fields the cases below vary: Ntheta rings spanning theta_min to
// theta_max, each Nphi columns wide.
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
  // The margin grows with |A|, so large amplitudes get a proportionally wider tolerance, and the
  // added 1 keeps it above zero when A is 0 and the expected value is exactly 0.
  const cplx expected(A * std::cos(P), A * std::sin(P));
  EXPECT_NEAR(actual.real(), expected.real(), 1e-14 * (1 + std::abs(A)))
      << label << ": got " << actual << ", want " << expected;
  EXPECT_NEAR(actual.imag(), expected.imag(), 1e-14 * (1 + std::abs(A)))
      << label << ": got " << actual << ", want " << expected;
}

// Every row i of W holds the same value in all columns: rows[i].
void expect_rows(const blitz::Array<cplx, 2>& W, int Nphi,
                 const std::vector<std::pair<double, double>>& rows) {
  // ASSERT stops this helper on a size mismatch, before W(i, j) could be read out of range.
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
  // Coefficients run from the highest power down. In the first case 2 t^2 - t + 0.5 at t = 2 is
  // 6.5, and 0 t^2 + 0.5 t + 0.25 is 1.25. In the third, t^3 at t = -0.5 is -0.125, and -t is 0.5.
  const std::vector<eval_case> cases = {
      {{2, -1, 0.5}, {0, 0.5, 0.25}, 2.0, 6.5, 1.25},  // 2*4 - 2 + 0.5; 0 + 1 + 0.25
      {{2, -1, 0.5}, {0, 0.5, 0.25}, 0.0, 0.5, 0.25},  // theta^0 = 1 at theta = 0
      {{1, 0, 0, 0}, {0, 0, -1, 0}, -0.5, -0.125, 0.5},
      {{3}, {0.75}, 10.0, 3.0, 0.75},
      {{}, {}, 1.0, 0.0, 0.0},  // degree -1: no terms
  };
  for (const eval_case& c : cases) {
    // The degree is one less than the number of coefficients, so the empty case passes N = -1 and
    // must give zero amplitude and phase.
    const int N = static_cast<int>(c.amplitude.size()) - 1;
    const cplx w = evaluate_polynomial_weight(array_of(c.amplitude), array_of(c.phase), N, c.t);
    expect_close(w, c.A, c.P, "degree " + std::to_string(N) + " at t = " + std::to_string(c.t));
  }
}

TEST(PolynomialWeights, LoadPolynomialCoeffsReadsTheFirstValues) {
  temp_dir dir;
  const std::string name = dir / "coeffs.txt";
  // Blank lines, spaces and tabs all separate numbers. The degree argument, not the file length,
  // decides how many values come back: degree 2 gives the first three, degree 3 reaches the 7, and
  // degree -1 gives none.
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
  // The amplitude is t^2 and the phase is zero, so three rings over [0, 1] sit at theta 0, 0.5 and
  // 1 and give rows 0, 0.25 and 1 with no imaginary part.
  const blitz::Array<cplx, 2> W = make_angular_weights(amplitude, phase, theta_grid(3, 5, 0.0, 1.0));
  expect_rows(W, 5, {{0, 0}, {0.25, 0}, {1, 0}});
  // Both files are announced in read order, amplitude first, before either coefficient list is
  // printed; each list comes in blitz's own format, its length and then the bracketed values.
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
  // Empty files give degree -1 and all-zero rows. With a single ring, theta is theta_min, so t =
  // 0.7 gives amplitude 0.7 and phase 0.5 * 0.7 = 0.35. The last case spans -1 to 1 in three
  // rings: amplitude t + 1 gives 0, 1 and 2, and phase -t gives 1, 0 and -1.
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
    // Capturing standard output keeps the printed lines out of the test log; their text is not
    // checked in this test.
    stream_capture out(std::cout);
    SCOPED_TRACE("amplitude \"" + c.amplitude_text + "\", phase \"" + c.phase_text + "\"");
    expect_rows(make_angular_weights(dir / "a.txt", dir / "p.txt", c.params), c.params.Nphi, c.rows);
  }
}

// What make_angular_weights from two files returns and prints, the files
// handed through `channel` at the paths `amplitude` and `phase`.
struct weights_run {
  blitz::Array<cplx, 2> weights;
  std::string out;
};

weights_run weights_through(text_channel channel, const std::string& amplitude,
                            const std::string& amplitude_text, const std::string& phase,
                            const std::string& phase_text, const vantrel_parameters& params) {
  // a and p keep each text reachable at its path through the chosen channel for as long as this
  // call runs.
  const text_by_name a(channel, amplitude, amplitude_text), p(channel, phase, phase_text);
  stream_capture out(std::cout);
  // The weights are filled first; out stays empty until the captured text is rewritten below.
  weights_run run{make_angular_weights(a.path(), p.path(), params), ""};
  // Names as given, so that runs through different channels compare.
  run.out = replace_all(replace_all(out.text(), a.path(), "<amplitude>"), p.path(), "<phase>");
  return run;
}

// Coefficient files read through a pipe or a FIFO, which can be read only
// once, give what the same files give: the same weights, bit for bit, and the
// same printed lines.
TEST(PolynomialWeights, PipesAndFifosReadAsRegularFiles) {
  struct channel_case {
    std::string amplitude_text, phase_text;
  };
  // In the last case each file stops at its first non-number, so both still give three
  // coefficients; the empty case gives degree -1 on both sides.
  const std::vector<channel_case> cases = {
      {"1 -0.5 0.25\n", "0.3\n0\n1"},
      {"2", "1.5"},
      {"", ""},
      {"1 2 3 x 4", "0 0 1 y"},
  };
  const vantrel_parameters params = theta_grid(3, 2, 0.1, 1.0);
  temp_dir dir;
  for (const channel_case& c : cases) {
    SCOPED_TRACE("amplitude \"" + c.amplitude_text + "\", phase \"" + c.phase_text + "\"");
    // The regular-file run is the reference that each pipe and FIFO run must match.
    const weights_run from_files = weights_through(text_channel::regular_file, dir / "a.txt",
                                                   c.amplitude_text, dir / "p.txt", c.phase_text, params);
    for (text_channel channel : {text_channel::pipe, text_channel::fifo}) {
      const weights_run run =
          weights_through(channel, dir / "a.fifo", c.amplitude_text, dir / "p.fifo", c.phase_text, params);
      EXPECT_EQ(run.out, from_files.out) << channel_name(channel);
      ASSERT_EQ(run.weights.extent(0), 3) << channel_name(channel);
      // EXPECT_EQ on complex values compares exactly, so any difference in parsing or evaluation
      // shows up, not only a large one.
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(run.weights(i, 0), from_files.weights(i, 0))
            << channel_name(channel) << ", row " << i << ": got " << run.weights(i, 0) << ", want "
            << from_files.weights(i, 0);
    }
  }
}

TEST(PolynomialWeights, ReadPolynomialCoeffsReadsEveryNumberOnce) {
  struct coeffs_case {
    std::string text;
    std::vector<double> coeffs;
  };
  const std::vector<coeffs_case> cases = {
      {"1.5 -2\n\n3e-1\t7", {1.5, -2, 0.3, 7}}, {"", {}}, {"4 x 5", {4}}, {"  \n8\n", {8}}};
  temp_dir dir;
  for (const coeffs_case& c : cases) {
    for (text_channel channel : {text_channel::regular_file, text_channel::pipe, text_channel::fifo}) {
      const text_by_name file(channel, dir / ("coeffs " + std::string(channel_name(channel))), c.text);
      stream_capture out(std::cout);
      const blitz::Array<double, 1> coeffs = read_polynomial_coeffs(file.path());
      const std::string label = "text \"" + c.text + "\" through a " + channel_name(channel);
      // The printed order is the count minus one, so the empty text announces order -1.
      EXPECT_EQ(out.text(), "File: " + file.path() + " -  polynomial fit order " +
                                std::to_string(static_cast<int>(c.coeffs.size()) - 1) + "\n")
          << label;
      ASSERT_EQ(coeffs.extent(0), static_cast<int>(c.coeffs.size())) << label;
      for (int j = 0; j < coeffs.extent(0); ++j)
        EXPECT_EQ(coeffs(j), c.coeffs[j]) << label << ", element " << j;
    }
  }
}

TEST(PolynomialWeights, FromArraysPrintsNothing) {
  struct array_case {
    std::vector<double> amplitude, phase;
    vantrel_parameters params;
    std::vector<std::pair<double, double>> rows;
  };
  // The phase is read to the amplitude's degree. With amplitude t over theta 0 and 4, the phase
  // 0.25 t + 1 gives 1 and 2, and 99 is never used. With amplitude t^2 over theta 1 and 2, the
  // single phase value is the t^2 coefficient, so P is 0.5 and 2.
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
    // Unlike the file form, building from arrays writes nothing to either stream.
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
    // This runs inside the death-test child, so swapping cout's buffer there leaves the parent's
    // streams untouched. Both streams' lines then reach the matcher as one text, in the order they
    // were written.
    std::cout.rdbuf(std::cerr.rdbuf());
    statement();
  };
  // Both files are read and announced before their lengths are compared, so two coefficients
  // against three fail only after both lines are printed.
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(two, three, params); }),
              ::testing::ExitedWithCode(255),
              ::testing::Eq("File: " + two + " -  polynomial fit order 1\nFile: " + three +
                            " -  polynomial fit order 2\n"
                            "Input error: Polynomial coefficient files are not of equal lengths!\n"));
  // An unreadable amplitude file fails before anything is printed; an unreadable phase file fails
  // after the amplitude line.
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(missing, three, params); }),
              ::testing::ExitedWithCode(255), ::testing::Eq("File error: Unable to read " + missing + "!\n"));
  EXPECT_EXIT(with_stdout_on_stderr([&] { make_angular_weights(three, missing, params); }),
              ::testing::ExitedWithCode(255),
              ::testing::Eq("File: " + three + " -  polynomial fit order 2\nFile error: Unable to read " +
                            missing + "!\n"));
  EXPECT_EXIT(load_polynomial_coeffs(missing, 2), ::testing::ExitedWithCode(255),
              ::testing::Eq("File error: Unable to read " + missing + "!\n"));
  EXPECT_EXIT(read_polynomial_coeffs(missing), ::testing::ExitedWithCode(255),
              ::testing::Eq("File error: Unable to read " + missing + "!\n"));
  // Through FIFOs, read once each: the same lines and message.
  const text_by_name two_fifo(text_channel::fifo, dir / "two.fifo", "1 2\n"),
      three_fifo(text_channel::fifo, dir / "three.fifo", "1 2 3\n");
  EXPECT_EXIT(
      with_stdout_on_stderr([&] { make_angular_weights(two_fifo.path(), three_fifo.path(), params); }),
      ::testing::ExitedWithCode(255),
      ::testing::Eq("File: " + two_fifo.path() + " -  polynomial fit order 1\nFile: " + three_fifo.path() +
                    " -  polynomial fit order 2\n"
                    "Input error: Polynomial coefficient files are not of equal lengths!\n"));
}

}  // namespace
