#include "numerics/interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "program_runner.hpp"
#include "text_channels.hpp"

using namespace vantrel_internal;

namespace {

using test_support::temp_dir;
using test_support::text_by_name;
using test_support::text_channel;
using test_support::write_file;
using cplx = std::complex<double>;

blitz::Array<double, 1> array_of(const std::vector<double>& values) {
  blitz::Array<double, 1> a(static_cast<int>(values.size()));
  for (int j = 0; j < a.extent(0); ++j) a(j) = values[j];
  return a;
}

struct interpolation_case {
  std::string table;  // file text
  double t;
  double A, P;  // by hand
};

// G at c.t from the table c.table in a file.
void expect_interpolated(const interpolation_case& c) {
  temp_dir dir;
  write_file(dir / "g.txt", c.table);
  blitz::Array<cplx, 1> result(1);
  interpolate_data(dir / "g.txt", array_of({c.t}), result);
  // Two roundings in the line and one in cos/sin: 1e-14 absolute is ample.
  const cplx expected(c.A * std::cos(c.P), c.A * std::sin(c.P));
  EXPECT_NEAR(result(0).real(), expected.real(), 1e-14)
      << "table \"" << c.table << "\" at " << c.t << ": got " << result(0) << ", want " << expected;
  EXPECT_NEAR(result(0).imag(), expected.imag(), 1e-14)
      << "table \"" << c.table << "\" at " << c.t << ": got " << result(0) << ", want " << expected;
}

TEST(Interpolation, LinearBetweenStrictNeighboursAndExactAtTheEnds) {
  const std::string two_rows = "0 1 0\n1 3 2\n";
  const std::vector<interpolation_case> cases = {
      {two_rows, 0.25, 1.5, 0.5},
      {two_rows, 0.5, 2.0, 1.0},
      {two_rows, 0.0, 1.0, 0.0},                        // exact hit, lower end
      {two_rows, 1.0, 3.0, 2.0},                        // exact hit, upper end
      {"0 1 0\n1 3 2", 0.75, 2.5, 1.5},                 // last number without a line end
      {"0 1\n0 1 3\n2\n", 0.25, 1.5, 0.5},              // any line layout
      {"1 3 2\n0 1 0\n", 0.25, 1.5, 0.5},               // unsorted: read as sorted
      {"0 0 0\n1 5 0\n2 0 0\n", 1.0, 0.0, 0.0},         // interior hit: the line through rows 0 and 2
      {"0 1 0\n1 2 0\n1 4 0\n2 6 0\n", 1.0, 3.5, 0.0},  // repeated interior angle: rows 3 and 0
      {"0 1 0\n2 6 0\n2 8 1\n", 2.0, 6.0, 0.0},         // repeated end angle: the first such row
      {"0 1 0 1 3 2 x 5 5 5", 0.5, 2.0, 1.0},           // reading stops at text that is not a number
      {"-1 2 -0.5\n3 -2 1.5\n", 0.0, 1.0, 0.0},
  };
  for (const interpolation_case& c : cases) expect_interpolated(c);
}

// The rows are read in ascending angle order, so that a table in any row
// order gives the sorted table's values; rows of equal angle keep their file
// order (a stable sort): the first of them is the upper neighbour of an angle
// just below theta = 1 and the row taken at the end theta = 2.
TEST(Interpolation, RowsInAnyOrderReadAsSorted) {
  const std::string sorted = "0 1 0\n1 3 2\n2 6 0\n";
  const std::vector<std::string> orders = {sorted, "2 6 0\n1 3 2\n0 1 0\n", "1 3 2\n2 6 0\n0 1 0\n",
                                           "2 6 0\n0 1 0\n1 3 2\n"};
  const std::vector<interpolation_case> by_hand = {
      {"", 0.5, 2.0, 1.0}, {"", 1.5, 4.5, 1.0}, {"", 1.0, 3.5, 0.0},  // interior hit: rows 0 and 2
      {"", 0.0, 1.0, 0.0}, {"", 2.0, 6.0, 0.0},
  };
  std::vector<interpolation_case> cases;
  for (const std::string& table : orders)
    for (interpolation_case c : by_hand) {
      c.table = table;
      cases.push_back(c);
    }
  const std::vector<interpolation_case> repeated = {
      {"1 4 0\n0 1 0\n1 2 0\n2 6 0\n", 0.5, 2.5, 0.0},  // upper neighbour (1, 4, 0), not (1, 2, 0)
      {"2 6 0\n1 2 0\n0 1 0\n1 4 0\n", 0.5, 1.5, 0.0},  // upper neighbour (1, 2, 0)
      {"2 8 1\n0 1 0\n2 6 0\n", 2.0, 8.0, 1.0},         // the end: (2, 8, 1), first in the file
      {"1 4 0\n0 1 0\n1 2 0\n2 6 0\n", 1.0, 3.5, 0.0},  // interior hit: strict neighbours
  };
  cases.insert(cases.end(), repeated.begin(), repeated.end());
  for (const interpolation_case& c : cases) expect_interpolated(c);
}

TEST(Interpolation, SeveralAnglesAtOnce) {
  temp_dir dir;
  write_file(dir / "g.txt", "0 1 0\n1 3 2\n");
  blitz::Array<cplx, 1> result(4);
  interpolate_data(dir / "g.txt", array_of({1.0, 0.25, 0.0, 0.5}), result);
  const std::vector<std::pair<double, double>> expected = {{3, 2}, {1.5, 0.5}, {1, 0}, {2, 1}};
  for (int k = 0; k < 4; ++k) {
    const double A = expected[k].first, P = expected[k].second;
    EXPECT_NEAR(std::abs(result(k) - cplx(A * std::cos(P), A * std::sin(P))), 0.0, 1e-14)
        << "angle " << k << ": got " << result(k);
  }
}

TEST(Interpolation, NoAnglesLeaveTheResultEmpty) {
  temp_dir dir;
  write_file(dir / "g.txt", "0 1 0\n1 3 2\n");
  blitz::Array<cplx, 1> result;
  interpolate_data(dir / "g.txt", blitz::Array<double, 1>(), result);
  EXPECT_EQ(result.extent(0), 0);
}

// A table read through a pipe or a FIFO, which can be read only once and not
// rewound, gives what the same table in a regular file gives, bit for bit.
TEST(Interpolation, PipesAndFifosReadAsRegularFiles) {
  struct channel_case {
    std::string label, table;
    std::vector<double> angles;
  };
  const std::vector<channel_case> cases = {
      {"three rows", "0 1 0\n0.6 2 0.5\n1.1 0.5 1\n", {0, 0.3, 0.6, 0.9, 1.1}},
      {"one line, no final line end", "0 1 0 0.6 2 0.5 1.1 0.5 1", {0.5236, 1.0472}},
      {"stops at text", "0 1 0 1 3 2 end 5 5 5", {0, 0.25, 1}},
      {"6000 rows", test_support::long_g_of_theta_table(6000), {0, 0.0015, 2.5, 5.9985, 5.999}},
  };
  temp_dir dir;
  for (const channel_case& c : cases) {
    const std::vector<double> angles = c.angles;
    auto interpolated = [&](text_channel channel) {
      const text_by_name table(channel, dir / "g_of_theta", c.table);
      blitz::Array<cplx, 1> result(static_cast<int>(angles.size()));
      interpolate_data(table.path(), array_of(angles), result);
      std::remove((dir / "g_of_theta").c_str());
      return result;
    };
    const blitz::Array<cplx, 1> from_file = interpolated(text_channel::regular_file);
    for (text_channel channel : {text_channel::pipe, text_channel::fifo}) {
      const blitz::Array<cplx, 1> result = interpolated(channel);
      for (int k = 0; k < result.extent(0); ++k)
        EXPECT_EQ(result(k), from_file(k))
            << c.label << " through a " << channel_name(channel) << " at angle " << angles[k] << ": got "
            << result(k) << ", want " << from_file(k);
    }
  }
}

std::string range_message(const std::string& name, const std::string& angle, const std::string& table) {
  return "Data error! The range of input data in " + name + " is not sufficient for interpolation!\n" +
         angle + " is not within the limits of the input " + table + "Exiting!\n";
}

TEST(InterpolationDeathTest, Failures) {
  temp_dir dir;
  const std::string two_rows = dir / "two_rows.txt", eight = dir / "eight.txt", empty = dir / "empty.txt",
                    missing = dir / "missing.txt";
  const std::string reversed = dir / "reversed.txt";
  write_file(two_rows, "0 1 0\n1 3 2\n");
  write_file(reversed, "2 6 0\n1 3 2\n0 1 0\n");
  write_file(eight, "0 1 0\n1 3 2\n2 5");
  write_file(empty, "");
  const std::string three_columns =
      "should contain three columns of data corresponding to theta, amplitude and phase of G(theta) "
      "respectively! "
      "Exiting!";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct failure_case {
    std::string name;
    std::vector<double> angles;
    std::string message;
  };
  const std::vector<failure_case> cases = {
      {missing, {0.5}, "File error: Unable to read " + missing + "!\n"},
      {eight, {0.5}, "File error! " + eight + three_columns},
      {eight, {}, "File error! " + eight + three_columns},
      {two_rows, {1.5}, range_message(two_rows, "1.5", "2\n [         0         1  ]")},
      {two_rows, {0.5, -0.1}, range_message(two_rows, "-0.1", "2\n [         0         1  ]")},
      {two_rows, {nan}, range_message(two_rows, "nan", "2\n [         0         1  ]")},
      // The table's angles in the order they are read: ascending.
      {reversed, {2.5}, range_message(reversed, "2.5", "3\n [         0         1         2  ]")},
      {reversed, {-1}, range_message(reversed, "-1", "3\n [         0         1         2  ]")},
      {empty, {0.5}, range_message(empty, "0.5", "0\n [  ]")},
  };
  for (const failure_case& c : cases) {
    SCOPED_TRACE(c.name + " with " + std::to_string(c.angles.size()) + " angles");
    blitz::Array<cplx, 1> result(static_cast<int>(c.angles.size()));
    EXPECT_EXIT(interpolate_data(c.name, array_of(c.angles), result), ::testing::ExitedWithCode(255),
                ::testing::Eq(c.message));
  }
}

}  // namespace

namespace {

// The reading core that interpolate_data ends the process around.
TEST(GOfThetaTable, ReadsRowsOrReportsAnIncompleteRow) {
  struct table_case {
    std::string text;
    g_table_status status;
    std::vector<double> angles, amplitudes;  // expected columns when ok
  };
  const std::vector<table_case> cases = {
      {"0 1 0\n1 3 2\n", g_table_status::ok, {0, 1}, {1, 3}},
      {"0 1 0 1 3 2 x 5 5 5", g_table_status::ok, {0, 1}, {1, 3}},
      {"", g_table_status::ok, {}, {}},
      {"0 1 0\n1 3", g_table_status::not_three_columns, {}, {}},
      // Ascending angles, equal angles (0 and -0 too) in file order.
      {"2 6 0\n1 3 2\n0 1 0\n", g_table_status::ok, {0, 1, 2}, {1, 3, 6}},
      {"1 4 0\n0 1 0\n1 2 0\n-0 7 0\n", g_table_status::ok, {0, -0.0, 1, 1}, {1, 7, 4, 2}},
  };
  for (const table_case& c : cases) {
    std::istringstream in(c.text);
    g_of_theta_table table;
    const g_table_status status = read_g_of_theta_table(in, table);
    EXPECT_EQ(status, c.status) << "text \"" << c.text << "\"";
    if (status != g_table_status::ok) continue;
    ASSERT_EQ(table.angle.extent(0), static_cast<int>(c.angles.size())) << "text \"" << c.text << "\"";
    for (int m = 0; m < table.angle.extent(0); ++m) {
      EXPECT_EQ(table.angle(m), c.angles[m]) << "text \"" << c.text << "\", row " << m;
      EXPECT_EQ(table.amplitude(m), c.amplitudes[m]) << "text \"" << c.text << "\", row " << m;
    }
  }
}

// Sixty rows in a scrambled order, angles 0 to 19 three times each, the
// amplitude the row's place in the file: the rows of each angle come in file
// order, as many rows as a sort takes to stop sorting by insertion alone.
TEST(GOfThetaTable, RowsOfEqualAngleKeepTheirFileOrder) {
  const int rows = 60, angles = 20;
  std::string text;
  for (int k = 0; k < rows; ++k) text += std::to_string(k * 7 % rows / 3) + " " + std::to_string(k) + " 0\n";
  std::istringstream in(text);
  g_of_theta_table table;
  ASSERT_EQ(read_g_of_theta_table(in, table), g_table_status::ok);
  ASSERT_EQ(table.angle.extent(0), rows);
  int m = 0;
  for (int angle = 0; angle < angles; ++angle)
    for (int k = 0; k < rows; ++k)
      if (k * 7 % rows / 3 == angle) {
        EXPECT_EQ(table.angle(m), angle) << "row " << m;
        EXPECT_EQ(table.amplitude(m), k) << "row " << m;
        ++m;
      }
}

TEST(GOfThetaTable, AnglesOutsideTheTableAreRefused) {
  std::istringstream in("0 1 0\n1 3 2\n");
  g_of_theta_table table;
  ASSERT_EQ(read_g_of_theta_table(in, table), g_table_status::ok);
  double amplitude = -7, phase = -7;
  for (double t : {-0.1, 1.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_FALSE(interpolate_g_of_theta(table, t, amplitude, phase)) << "angle " << t;
    EXPECT_EQ(amplitude, -7) << "angle " << t;
  }
  EXPECT_TRUE(interpolate_g_of_theta(table, 0.25, amplitude, phase));
  EXPECT_EQ(amplitude, 1.5);
  EXPECT_EQ(phase, 0.5);
}

}  // namespace
