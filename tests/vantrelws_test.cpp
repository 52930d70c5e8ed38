// The scrambled focal-field calculator through its interface: construction,
// the agreement of its two records and its block, the default and the set
// scrambler and pupil field with their errors, saving, and the physics
// against vantrel and a closed form.
#include "scrambled_focus/vantrelws.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "exact_messages.hpp"
#include "focus/array_file.hpp"
#include "focus/vantrel.hpp"
#include "numerics/input_arrays.hpp"
#include "program_runner.hpp"
#include "result_array_cases.hpp"
#include "test_fields.hpp"
#include "text_channels.hpp"

using namespace vantrel_internal;

using cplx = std::complex<double>;
using matrix = blitz::Array<cplx, 2>;
using field3 = blitz::Array<cplx, 3>;
using test_support::compute_focus;
using test_support::exactly;
using test_support::focal_result;
using test_support::max_magnitude;
using test_support::read_file;
using test_support::temp_dir;
using test_support::text_by_name;
using test_support::text_channel;
using test_support::write_file;

namespace {

const double pi = 3.141592653589793;
const double two_pi = 6.283185307179586;

// A small record: a 3 x 3 x 3 focal grid around the focus, Ntheta polar
// angles from theta_min to theta_max and Nphi azimuths over the full circle.
vantrel_parameters make_record(int Ntheta, double theta_min, double theta_max, int Nphi = 5) {
  vantrel_parameters p;
  p.lambda = 0.8;
  p.f = 1000;
  p.Nx = 3, p.xmin = -0.5, p.xmax = 0.5;
  p.Ny = 3, p.ymin = -0.4, p.ymax = 0.4;
  p.Nz = 3, p.zmin = -0.6, p.zmax = 0.6;
  p.Ntheta = Ntheta, p.theta_min = theta_min, p.theta_max = theta_max;
  p.Nphi = Nphi, p.phi_min = 0, p.phi_max = two_pi;
  return p;
}

// Constructs a calculator with its block captured.
std::unique_ptr<vantrelws> construct(const vantrel_parameters& ini, const vantrel_parameters& scr,
                                     std::string* block = nullptr) {
  testing::internal::CaptureStdout();
  auto calculator = std::make_unique<vantrelws>(ini, scr);
  const std::string out = testing::internal::GetCapturedStdout();
  if (block != nullptr) *block = out;
  return calculator;
}

template <int N>
blitz::Array<cplx, N> read_saved(const std::string& path) {
  std::ifstream in(path);
  blitz::Array<cplx, N> a;
  EXPECT_EQ(read_array(in, a), array_read_status::ok) << path;
  return a;
}

// Saves the calculator into dir and returns the result directory.
std::string save(vantrelws& calculator, const temp_dir& dir, std::string* out = nullptr) {
  testing::internal::CaptureStdout();
  calculator.save_results(dir / "run");
  const std::string text = testing::internal::GetCapturedStdout();
  if (out != nullptr) *out = text;
  return dir / "run_focus_lambda_0.8/";
}

matrix saved_scrambler(vantrelws& calculator) {
  temp_dir dir;
  return read_saved<2>(save(calculator, dir) + "scrambler.bar");
}

// Compares two matrices element by element; the message shows both values.
void expect_matrix_eq(const matrix& got, const matrix& expected, const std::string& what) {
  ASSERT_EQ(got.extent(0), expected.extent(0)) << what;
  ASSERT_EQ(got.extent(1), expected.extent(1)) << what;
  for (int i = 0; i < got.extent(0); ++i)
    for (int j = 0; j < got.extent(1); ++j)
      EXPECT_EQ(got(i, j), expected(i, j)) << what << " (" << i << ", " << j << ")";
}

matrix filled(int rows, int columns, cplx value) {
  matrix m(rows, columns);
  m = value;
  return m;
}

// Largest difference over the three components, relative to the reference's
// largest magnitude.
double relative_difference(const focal_result& got, const focal_result& reference) {
  double d = 0;
  d = std::max(d, blitz::max(blitz::abs(got.x - reference.x)));
  d = std::max(d, blitz::max(blitz::abs(got.y - reference.y)));
  d = std::max(d, blitz::max(blitz::abs(got.z - reference.z)));
  return d / max_magnitude(reference);
}

// A pupil field with all three components, varying over theta and phi, so
// that every entry of the lens matrix matters.
struct pupil_field {
  matrix x, y, z;
};

pupil_field varied_pupil(const vantrel_parameters& p) {
  pupil_field e{matrix(p.Ntheta, p.Nphi), matrix(p.Ntheta, p.Nphi), matrix(p.Ntheta, p.Nphi)};
  const double dtheta = (p.theta_max - p.theta_min) / (p.Ntheta - 1);
  const double dphi = (p.phi_max - p.phi_min) / (p.Nphi - 1);
  for (int a = 0; a < p.Ntheta; ++a)
    for (int b = 0; b < p.Nphi; ++b) {
      const double t = p.theta_min + a * dtheta, f = p.phi_min + b * dphi;
      e.x(a, b) = cplx(1.0 + 0.2 * t, 0.1 * std::sin(f));
      e.y(a, b) = cplx(0.3 * std::cos(f), -0.2 * t);
      e.z(a, b) = cplx(0.05 * t, 0.1 * std::cos(2 * f));
    }
  return e;
}

}  // namespace

// ---- Construction and block ---------------------------------------------------------

TEST(vantrelws_construction, block_shows_scrambled_record_then_primed_initial_lines) {
  vantrel_parameters ini = make_record(3, 0.1, 0.5);
  ini.xmin = -7;  // x, y, z of the initial record play no part
  ini.Nz = 9;
  const vantrel_parameters scr = make_record(5, 0, 1);
  std::string block;
  construct(ini, scr, &block);
  EXPECT_EQ(block,
            "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
            "Nx     = 3\txmin      = -0.5 \xB5m\txmax      = 0.5 \xB5m\tDx     = 0.5 \xB5m\n"
            "Ny     = 3\tymin      = -0.4 \xB5m\tymax      = 0.4 \xB5m\tDy     = 0.4 \xB5m\n"
            "Nz     = 3\tzmin      = -0.6 \xB5m\tzmax      = 0.6 \xB5m\tDz     = 0.6 \xB5m\n"
            "Ntheta = 5\ttheta_min = 0 rad\ttheta_max = 1 rad\tDtheta = 0.25 rad\n"
            "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n"
            "Ntheta' = 3\ttheta_min' = 0.1 rad\ttheta_max' = 0.5 rad\tDtheta' = 0.2 rad\n"
            "Nphi'   = 5\tphi_min'   = 0 rad\tphi_max'   = 6.28319 rad\tDphi'   = 1.5708 rad\n\n");
}

TEST(vantrelws_construction, single_initial_polar_angle_has_step_zero) {
  std::string block;
  construct(make_record(1, 0.3, 1), make_record(5, 0, 1), &block);
  EXPECT_NE(block.find("Ntheta' = 1\ttheta_min' = 0.3 rad\ttheta_max' = 1 rad\tDtheta' = 0 rad\n"),
            std::string::npos)
      << block;
}

TEST(vantrelws_construction_death, invalid_records_end_with_input_error) {
  vantrel_parameters bad_x = make_record(3, 0, 1);
  bad_x.Nx = 4;
  vantrel_parameters bad_y = make_record(3, 0, 1);
  bad_y.Ny = 2;
  const vantrel_parameters good = make_record(3, 0, 1);
  struct Case {
    vantrel_parameters ini, scr;
    std::string first_line;
  };
  // Only the first invalid record is tested and reported.
  const Case cases[] = {
      {bad_x, bad_y, "error: Nx must be an odd number and greater than 0!\n"},
      {bad_x, good, "error: Nx must be an odd number and greater than 0!\n"},
      {good, bad_y, "error: Ny must be an odd number and greater than 0!\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(vantrelws(c.ini, c.scr), testing::ExitedWithCode(255),
                exactly(c.first_line + "!!!! Input error: Check your parameter input!\n"))
        << c.first_line;
  }
}

namespace {

// The agreement message with its five rows, each "initial\tscrambled".
std::string mismatch_message(const std::string& Nphi, const std::string& lambda, const std::string& f,
                             const std::string& phi_max, const std::string& phi_min) {
  return "!!!! Input error! phi_min, phi_max, Nphi, lambda and f should be same for both the "
         "vantrel_parameters!\n"
         "Current inputs are \n\t initial\t scrambled\nNphi   = \t" +
         Nphi + "\nlambda = \t" + lambda + "\nf      = \t" + f + "\nphi_max= \t" + phi_max + "\nphi_min= \t" +
         phi_min + "\n";
}

}  // namespace

TEST(vantrelws_construction_death, records_that_disagree_end_with_all_five_rows) {
  struct Case {
    std::string what;
    void (*change)(vantrel_parameters& ini, vantrel_parameters& scr);
    std::string message;
  };
  const Case cases[] = {
      {"f", [](vantrel_parameters&, vantrel_parameters& s) { s.f = 2000; },
       mismatch_message("5\t5", "0.8\t0.8", "1000\t2000", "6.28319\t6.28319", "0\t0")},
      {"lambda", [](vantrel_parameters&, vantrel_parameters& s) { s.lambda = 0.9; },
       mismatch_message("5\t5", "0.8\t0.9", "1000\t1000", "6.28319\t6.28319", "0\t0")},
      {"Nphi", [](vantrel_parameters& i, vantrel_parameters&) { i.Nphi = 7; },
       mismatch_message("7\t5", "0.8\t0.8", "1000\t1000", "6.28319\t6.28319", "0\t0")},
      {"phi_min", [](vantrel_parameters&, vantrel_parameters& s) { s.phi_min = 0.1; },
       mismatch_message("5\t5", "0.8\t0.8", "1000\t1000", "6.28319\t6.28319", "0\t0.1")},
      {"phi_max", [](vantrel_parameters&, vantrel_parameters& s) { s.phi_max = pi; },
       mismatch_message("5\t5", "0.8\t0.8", "1000\t1000", "6.28319\t3.14159", "0\t0")},
      // A NaN passes the record's own test but never equals itself.
      {"f NaN in both",
       [](vantrel_parameters& i, vantrel_parameters& s) {
         i.f = s.f = std::numeric_limits<double>::quiet_NaN();
       },
       mismatch_message("5\t5", "0.8\t0.8", "nan\tnan", "6.28319\t6.28319", "0\t0")},
  };
  for (const Case& c : cases) {
    vantrel_parameters ini = make_record(3, 0, 1), scr = make_record(5, 0, 1);
    c.change(ini, scr);
    EXPECT_EXIT(vantrelws(ini, scr), testing::ExitedWithCode(255), exactly(c.message)) << c.what;
  }
}

// ---- Defaults -----------------------------------------------------------------------

TEST(vantrelws_defaults, scrambler_has_ones_on_the_leading_diagonal) {
  struct Case {
    int ini_Ntheta, scr_Ntheta;
  };
  for (const Case& c : {Case{5, 3}, Case{3, 5}, Case{3, 3}, Case{1, 3}}) {
    auto calculator = construct(make_record(c.ini_Ntheta, 0, 1), make_record(c.scr_Ntheta, 0, 1));
    matrix expected(c.scr_Ntheta, c.ini_Ntheta);
    for (int i = 0; i < c.scr_Ntheta; ++i)
      for (int j = 0; j < c.ini_Ntheta; ++j) expected(i, j) = cplx(i == j ? 1 : 0, 0);
    expect_matrix_eq(
        saved_scrambler(*calculator), expected,
        std::to_string(c.ini_Ntheta) + " initial, " + std::to_string(c.scr_Ntheta) + " scrambled");
  }
}

TEST(vantrelws_defaults, pupil_field_is_uniform_along_x_on_the_initial_grid) {
  auto calculator = construct(make_record(3, 0, 1), make_record(5, 0, 1));
  temp_dir dir;
  const std::string result = save(*calculator, dir);
  expect_matrix_eq(read_saved<2>(result + "E_incident_x.bar"), filled(3, 5, cplx(1, 0)), "x");
  expect_matrix_eq(read_saved<2>(result + "E_incident_y.bar"), filled(3, 5, cplx(0, 0)), "y");
  expect_matrix_eq(read_saved<2>(result + "E_incident_z.bar"), filled(3, 5, cplx(0, 0)), "z");
}

// ---- Scrambler inputs -----------------------------------------------------------------

class vantrelws_inputs : public testing::Test {
 protected:
  // 3 scrambled rings, 5 initial rings, 5 azimuths.
  void SetUp() override { calculator = construct(make_record(5, 0, 1), make_record(3, 0, 1)); }
  std::unique_ptr<vantrelws> calculator;
  temp_dir dir;
};

TEST_F(vantrelws_inputs, scrambler_matrix_is_copied) {
  matrix m(3, 5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) m(i, j) = cplx(i + 1, -j);
  matrix expected(3, 5);
  expected = m;
  calculator->set_scrambler(m);
  m = cplx(9, 9);  // the calculator holds its own copy
  expect_matrix_eq(saved_scrambler(*calculator), expected, "set_scrambler");
}

TEST_F(vantrelws_inputs, scrambler_matrix_of_transposed_shape_is_rejected) {
  EXPECT_EXIT(calculator->set_scrambler(filled(5, 3, cplx(1, 0))), testing::ExitedWithCode(255),
              exactly("!!!! Input error: Scrambler matrix should be of size 3 x 5\n"));
}

TEST(vantrelws_scrambler, transposed_shape_is_accepted_when_the_counts_are_equal) {
  auto calculator = construct(make_record(3, 0, 1), make_record(3, 0, 1));
  calculator->set_scrambler(filled(3, 3, cplx(0.5, 0)));
  expect_matrix_eq(saved_scrambler(*calculator), filled(3, 3, cplx(0.5, 0)), "3 x 3");
}

TEST_F(vantrelws_inputs, scrambler_files_combine_as_real_plus_i_imaginary) {
  // A real-part element (a, b) and an imaginary-part element (c, d) give (a - d, b + c).
  write_file(dir / "re.bar", "3 x 5\n[ (1,2) 0 0 0 0  0 3 0 0 0  0 0 0 0 (4,-1) ]\n");
  write_file(dir / "im.bar", "3 x 5\n[ (5,7) 0 0 0 0  0 0 0 0 0  0 0 0 0 2 ]\n");
  calculator->set_scrambler(dir / "re.bar", dir / "im.bar");
  matrix expected = filled(3, 5, cplx(0, 0));
  expected(0, 0) = cplx(1 - 7, 2 + 5);
  expected(1, 1) = cplx(3, 0);
  expected(2, 4) = cplx(4, -1 + 2);
  expect_matrix_eq(saved_scrambler(*calculator), expected, "scrambler files");
}

TEST_F(vantrelws_inputs, number_lists_fill_rows_whatever_their_line_breaks) {
  write_file(dir / "one_line.txt", "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15\n");
  write_file(dir / "three_lines.txt", "1 2 3 4 5\n6\t7 8 9 10\n  11 12 13 14 15");
  write_file(dir / "im.txt", "0 0 0 0 0\n0 0 0 0 0\n0 0 0 0 0.5\n");
  matrix expected(3, 5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) expected(i, j) = cplx(5 * i + j + 1, 0);
  expected(2, 4) = cplx(15, 0.5);
  for (const std::string re : {"one_line.txt", "three_lines.txt"}) {
    calculator->set_scrambler_from_ascii(dir / re, dir / "im.txt");
    expect_matrix_eq(saved_scrambler(*calculator), expected, re);
  }
}

TEST_F(vantrelws_inputs, number_lists_of_another_count_end_the_run) {
  const std::string good = dir / "good.txt", fewer = dir / "fewer.txt", more = dir / "more.txt",
                    missing = dir / "missing.txt";
  write_file(good, "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0\n");
  write_file(fewer, "1 0 0 0 0 0 1 0 0 0 0 0 1 0\n");
  write_file(more, "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0\n");
  struct Case {
    std::string re, im, message;
  };
  const Case cases[] = {
      {fewer, good, "!!!! Number of elements in file " + fewer + " do not match 3 x 5 = 15!\n"},
      {good, more, "!!!! Number of elements in file " + more + " do not match 3 x 5 = 15!\n"},
      {missing, good, "!!!! Unable to read file " + missing + "\n"},
      {good, missing, "!!!! Unable to read file " + missing + "\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(calculator->set_scrambler_from_ascii(c.re, c.im), testing::ExitedWithCode(255),
                exactly(c.message, dir))
        << c.re << ", " << c.im;
  }
}

// A number list through a pipe or a FIFO, which can be read only once, fills
// the scrambler as the same list in a regular file does.
TEST_F(vantrelws_inputs, number_lists_from_pipes_and_fifos_read_as_regular_files) {
  const std::string re_text = "1 2 3 4 5\n6\t7 8 9 10\n  11 12 13 14 15";
  const std::string im_text = "0 0 0 0 0 0 0 0 0 0 0 0 0 0 0.5\n";
  matrix expected(3, 5);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) expected(i, j) = cplx(5 * i + j + 1, 0);
  expected(2, 4) = cplx(15, 0.5);
  for (text_channel channel : {text_channel::regular_file, text_channel::pipe, text_channel::fifo}) {
    const text_by_name re(channel, dir / "re", re_text), im(channel, dir / "im", im_text);
    calculator->set_scrambler_from_ascii(re.path(), im.path());
    expect_matrix_eq(saved_scrambler(*calculator), expected, channel_name(channel));
    std::remove((dir / "re").c_str());
    std::remove((dir / "im").c_str());
  }
}

TEST_F(vantrelws_inputs, number_lists_of_another_count_through_a_pipe_or_fifo_end_the_run) {
  const std::string good = "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0\n", fewer = "1 0 0 0 0 0 1 0 0 0 0 0 1 0\n",
                    more = "1 0 0 0 0 0 1 0 0 0 0 0 1 0 0 0\n";
  struct Case {
    text_channel channel;
    std::string re_text, im_text;
    bool re_is_wrong;
  };
  const Case cases[] = {
      {text_channel::fifo, fewer, good, true},
      {text_channel::fifo, good, more, false},
      {text_channel::pipe, more, good, true},
      {text_channel::pipe, good, fewer, false},
  };
  for (const Case& c : cases) {
    const text_by_name re(c.channel, dir / "re", c.re_text), im(c.channel, dir / "im", c.im_text);
    const std::string wrong = c.re_is_wrong ? re.path() : im.path();
    EXPECT_EXIT(calculator->set_scrambler_from_ascii(re.path(), im.path()), testing::ExitedWithCode(255),
                exactly("!!!! Number of elements in file " + wrong + " do not match 3 x 5 = 15!\n", dir))
        << channel_name(c.channel) << ": " << re.path() << ", " << im.path();
  }
}

// The list reader stops at the first text that is not a number, so the
// calculator can tell a list that cannot be read to the end.
TEST(vantrelws_number_list, reader_reports_a_stream_failure) {
  struct Case {
    std::string text;
    bool complete;
  };
  const Case cases[] = {{"1 2\n3 4", true}, {"1 2 3", false}, {"1 2 x 4", false}, {"", false}};
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    matrix m(2, 2);
    EXPECT_EQ(read_numbers(in, m), c.complete) << "'" << c.text << "'";
    if (c.complete) {
      EXPECT_EQ(m(0, 1), cplx(2, 0));
      EXPECT_EQ(m(1, 0), cplx(3, 0));
    }
  }
}

// ---- Pupil field inputs ---------------------------------------------------------------

TEST_F(vantrelws_inputs, pupil_arrays_must_have_the_initial_grid_shape) {
  // The initial grid is 5 x 5 here; the scrambled grid 3 x 5 is not the pupil's shape.
  const matrix good = filled(5, 5, cplx(1, 0)), scrambled_shape = filled(3, 5, cplx(1, 0));
  EXPECT_EXIT(calculator->set_incident_field(good, good, scrambled_shape), testing::ExitedWithCode(255),
              exactly("!!!! Input error: Input matrices should be of size 5 x 5\n"));
}

TEST_F(vantrelws_inputs, pupil_setters_replace_the_field) {
  matrix ex = filled(5, 5, cplx(0.5, 1)), ey = filled(5, 5, cplx(0, -2)), ez = filled(5, 5, cplx(3, 0));
  calculator->set_incident_field(ex, ey, ez);
  std::string result = save(*calculator, dir);
  expect_matrix_eq(read_saved<2>(result + "E_incident_y.bar"), ey, "arrays");

  calculator->set_incident_field(cplx(0, 1), cplx(2, 0), cplx(0, 0));
  result = save(*calculator, dir);
  expect_matrix_eq(read_saved<2>(result + "E_incident_x.bar"), filled(5, 5, cplx(0, 1)), "constants");

  write_file(dir / "ones.bar", "5 x 5\n[ 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ]\n");
  write_file(dir / "zeros.bar", "5 x 5\n[ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ]\n");
  calculator->set_incident_field(dir / "zeros.bar", dir / "ones.bar", dir / "zeros.bar");
  result = save(*calculator, dir);
  expect_matrix_eq(read_saved<2>(result + "E_incident_y.bar"), filled(5, 5, cplx(1, 0)), "files");
}

// ---- Saving -----------------------------------------------------------------------------

TEST_F(vantrelws_inputs, save_writes_both_records_and_fourteen_arrays) {
  std::string out;
  const std::string result = save(*calculator, dir, &out);
  EXPECT_EQ(out, "\nSaving the results to " + result + "\nFinished!\n");
  EXPECT_EQ(test_support::list_dir(result),
            (std::vector<std::string>{"E_focus_x.bar", "E_focus_y.bar", "E_focus_z.bar", "E_incident_x.bar",
                                      "E_incident_y.bar", "E_incident_z.bar", "phi_ini.bar", "phi_scr.bar",
                                      "scrambler.bar", "simulation_parameters_initial.dat",
                                      "simulation_parameters_scrambled.dat", "theta_ini.bar", "theta_scr.bar",
                                      "x.bar", "y.bar", "z.bar"}));
  // Saved before any calculation: focal fields without elements.
  EXPECT_EQ(read_file(result + "E_focus_x.bar"), "0 x 0 x 0\n[ ]\n");
  // Both records have five azimuths over 0 .. 2 pi.
  const std::string five_azimuths = "5\n [         0    1.5708   3.14159   4.71239   6.28319  ]";
  EXPECT_EQ(read_file(result + "phi_ini.bar"), five_azimuths);
  EXPECT_EQ(read_file(result + "phi_scr.bar"), five_azimuths);
  EXPECT_EQ(read_saved<1>(result + "theta_ini.bar").extent(0), 5);
  EXPECT_EQ(read_saved<1>(result + "theta_scr.bar").extent(0), 3);
  EXPECT_EQ(read_saved<1>(result + "theta_scr.bar")(1), cplx(0.5, 0));
  struct Case {
    std::string file;
    vantrel_parameters expected;
  };
  for (const Case& c : {Case{"simulation_parameters_initial.dat", make_record(5, 0, 1)},
                        Case{"simulation_parameters_scrambled.dat", make_record(3, 0, 1)}}) {
    vantrel_parameters loaded;
    ASSERT_EQ(loaded.load(result + c.file), 1) << c.file;
    EXPECT_EQ(loaded.Ntheta, c.expected.Ntheta) << c.file;
    EXPECT_EQ(loaded.theta_max, c.expected.theta_max) << c.file;
  }
}

TEST_F(vantrelws_inputs, unwritable_result_file_ends_the_run) {
  // A regular file where the result directory should be.
  write_file(dir / "blocked_focus_lambda_0.8", "");
  const std::string result = dir / "blocked_focus_lambda_0.8/";
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        calculator->save_results(dir / "blocked");
      },
      testing::ExitedWithCode(255),
      exactly("directory creation error! - directory: " + result + "\nFile error: Unable to write file " +
                  result + "simulation_parameters_initial.dat!\nFile error: Unable to write file " + result +
                  "simulation_parameters_scrambled.dat!\n!!!! Unable to write file " + result + "x.bar\n",
              dir));
}

TEST_F(vantrelws_inputs, a_write_that_fails_after_opening_ends_the_run) {
  // x.bar opens on a full device; writing and closing fail.
  const std::string result = dir / "full_focus_lambda_0.8/";
  ASSERT_EQ(test_support::run_program("/bin/mkdir", {result}, dir.path()).status, 0);
  ASSERT_EQ(test_support::run_program("/bin/ln", {"-s", "/dev/full", result + "x.bar"}, dir.path()).status,
            0);
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        calculator->save_results(dir / "full");
      },
      testing::ExitedWithCode(255), exactly("!!!! Unable to write file " + result + "x.bar\n", dir));
}

// ---- Physics ------------------------------------------------------------------------------

// Runs vantrel on a record with the given pupil field and angular weights.
focal_result vantrel_focus(const vantrel_parameters& p, const pupil_field& e, const matrix& weights) {
  testing::internal::CaptureStdout();
  vantrel calculator(p);
  calculator.set_incident_field(e.x, e.y, e.z);
  calculator.set_angular_weights(weights);
  testing::internal::GetCapturedStdout();
  return compute_focus(calculator, p);
}

focal_result scrambled_focus(const vantrel_parameters& ini, const vantrel_parameters& scr,
                             const pupil_field& e, const matrix* scrambler) {
  auto calculator = construct(ini, scr);
  calculator->set_incident_field(e.x, e.y, e.z);
  if (scrambler != nullptr) calculator->set_scrambler(*scrambler);
  return compute_focus(*calculator, scr);
}

// With two equal records and the identity scrambler nothing is scrambled: the
// field is vantrel's with unit angular weights. Only the order of a few
// products differs, so they agree to rounding (1e-12 of the largest sample).
TEST(vantrelws_physics, identity_scrambler_gives_the_vantrel_field) {
  const vantrel_parameters p = make_record(9, 0, pi / 3, 9);
  const pupil_field e = varied_pupil(p);
  const focal_result reference = vantrel_focus(p, e, filled(9, 9, cplx(1, 0)));
  const focal_result got = scrambled_focus(p, p, e, nullptr);
  EXPECT_LT(relative_difference(got, reference), 1e-12);
  EXPECT_GT(max_magnitude(reference), 1.0);
  EXPECT_EQ(got.out, "4%\t37%\t70%\tDone\n");  // progress over the 3 x 3 x 3 scrambled focal grid
}

// A zero scrambler row silences that scrambled ring, a zero column that
// initial ring; with equal records either is vantrel with that ring's
// angular weights set to zero.
TEST(vantrelws_physics, zero_scrambler_row_or_column_removes_that_ring) {
  const vantrel_parameters p = make_record(7, 0, pi / 3, 7);
  const pupil_field e = varied_pupil(p);
  struct Case {
    bool row;
    int ring;
  };
  for (const Case& c : {Case{true, 4}, Case{false, 2}, Case{true, 6}}) {
    matrix scrambler = filled(7, 7, cplx(0, 0));
    for (int j = 0; j < 7; ++j) scrambler(j, j) = cplx(1, 0);
    if (c.row)
      scrambler(c.ring, blitz::Range::all()) = cplx(0, 0);
    else
      scrambler(blitz::Range::all(), c.ring) = cplx(0, 0);
    matrix weights = filled(7, 7, cplx(1, 0));
    weights(c.ring, blitz::Range::all()) = cplx(0, 0);
    const focal_result reference = vantrel_focus(p, e, weights);
    const focal_result got = scrambled_focus(p, p, e, &scrambler);
    EXPECT_LT(relative_difference(got, reference), 1e-12) << (c.row ? "row " : "column ") << c.ring;
    // The ring mattered: without it the field changes.
    const focal_result whole = vantrel_focus(p, e, filled(7, 7, cplx(1, 0)));
    EXPECT_GT(relative_difference(got, whole), 1e-6) << (c.row ? "row " : "column ") << c.ring;
  }
}

// Three initial rings on the first three of five scrambled rings (same step):
// the default scrambler leaves scrambled rings 3 and 4 dark.
TEST(vantrelws_physics, scrambled_rings_beyond_the_initial_count_add_nothing) {
  const vantrel_parameters ini = make_record(3, 0, 0.4, 7), scr = make_record(5, 0, 0.8, 7);
  const focal_result got = scrambled_focus(ini, scr, varied_pupil(ini), nullptr);
  // vantrel on the scrambled grid with the same pupil on rings 0 to 2.
  pupil_field e = varied_pupil(ini), wide = varied_pupil(scr);
  for (matrix* m : {&wide.x, &wide.y, &wide.z}) *m = cplx(0, 0);
  wide.x(blitz::Range(0, 2), blitz::Range::all()) = e.x;
  wide.y(blitz::Range(0, 2), blitz::Range::all()) = e.y;
  wide.z(blitz::Range(0, 2), blitz::Range::all()) = e.z;
  matrix weights = filled(5, 7, cplx(1, 0));
  weights(blitz::Range(3, 4), blitz::Range::all()) = cplx(0, 0);
  EXPECT_LT(relative_difference(got, vantrel_focus(scr, wide, weights)), 1e-12);
}

// One initial ring at theta 0 spread over every scrambled ring: its lens
// matrix is the identity and sqrt(cos 0) is 1, so every scrambled ring
// carries (1, 0, 0) times sin(theta). At the focus
// E_x = prefactor * integral of sin(theta) over theta and phi
//     = prefactor * 2 pi (1 - cos theta_max), E_y = E_z = 0.
TEST(vantrelws_physics, one_ring_spread_over_the_pupil_matches_the_closed_form) {
  vantrel_parameters ini = make_record(1, 0, 1, 9), scr = make_record(21, 0, pi / 3, 9);
  for (vantrel_parameters* p : {&ini, &scr}) {
    p->Nx = p->Ny = p->Nz = 1;
    p->xmin = p->ymin = p->zmin = 0;
  }
  auto calculator = construct(ini, scr);
  calculator->set_scrambler(filled(21, 1, cplx(1, 0)));
  const focal_result r = compute_focus(*calculator, scr);
  const double k = two_pi / scr.lambda;
  const cplx prefactor = cplx(0, scr.f / scr.lambda) * std::exp(cplx(0, k * scr.f));
  const cplx expected = prefactor * two_pi * (1 - std::cos(scr.theta_max));
  // Simpson over 21 polar samples of sin(theta): relative error below 1e-7;
  // the phi sum of a constant is exact.
  EXPECT_LT(std::abs(r.x(0, 0, 0) - expected), 1e-7 * std::abs(expected))
      << r.x(0, 0, 0) << " vs " << expected;
  EXPECT_LT(std::abs(r.y(0, 0, 0)), 1e-12 * std::abs(expected)) << r.y(0, 0, 0);
  EXPECT_LT(std::abs(r.z(0, 0, 0)), 1e-12 * std::abs(expected)) << r.z(0, 0, 0);
  EXPECT_EQ(r.out, "100%\tDone\n");
}

TEST(vantrelws_physics, repeated_calculation_gives_the_same_field) {
  const vantrel_parameters p = make_record(5, 0, 1);
  auto calculator = construct(p, p);
  const focal_result first = compute_focus(*calculator, p);
  const focal_result again = compute_focus(*calculator, p);
  EXPECT_EQ(relative_difference(again, first), 0.0);
}

// The calculator against the scrambled integral written out term by term:
//   E_c = prefactor sum over scrambled rings a and azimuths q of w(a, q)
//         sin(t_a) [sum over initial rings b of S(a, b) sqrt(cos t'_b) B_c(t'_b, p_q)] exp(i k s.r),
// with five scrambled rings fed by seven initial ones through a full complex
// scrambler, on a grid away from the focus: within 1e-12 of the largest magnitude.
TEST(vantrelws_physics, field_matches_the_scrambled_integral_summed_term_by_term) {
  vantrel_parameters ini = make_record(7, 0.1, 1.5, 9), scr = make_record(5, 0.2, 1.3, 9);
  scr.Nx = 5, scr.xmin = 0.8, scr.xmax = 2.4;
  scr.Nz = 5, scr.zmin = 1.5, scr.zmax = 3.5;
  const pupil_field e = varied_pupil(ini);
  matrix scrambler(5, 7);
  for (int a = 0; a < 5; ++a)
    for (int b = 0; b < 7; ++b) scrambler(a, b) = cplx(std::cos(a + 2.0 * b), 0.3 * std::sin(a * b));
  const focal_result got = scrambled_focus(ini, scr, e, &scrambler);
  const focal_result expected = test_support::plain_focal_field(scr, [&](int c, int a, int q) {
    const double t = test_support::sample_of(a, scr.Ntheta, scr.theta_min, scr.theta_max);
    const double f = test_support::sample_of(q, scr.Nphi, scr.phi_min, scr.phi_max);
    cplx gathered = 0;
    for (int b = 0; b < ini.Ntheta; ++b) {
      const double t_ini = test_support::sample_of(b, ini.Ntheta, ini.theta_min, ini.theta_max);
      gathered += scrambler(a, b) * std::sqrt(std::cos(t_ini)) *
                  test_support::lens_bracket(c, t_ini, f, e.x(b, q), e.y(b, q), e.z(b, q));
    }
    return std::sin(t) * gathered;
  });
  EXPECT_LT(relative_difference(got, expected), 1e-12);
}

// ---- The caller's result arrays -------------------------------------------------------

class vantrelws_result_arrays : public testing::Test {
 protected:
  void SetUp() override { calculator = construct(record, record); }
  const vantrel_parameters record = make_record(5, 0, pi / 3, 7);
  const blitz::TinyVector<int, 3> extents{3, 3, 3};
  std::unique_ptr<vantrelws> calculator;
};

// An empty array is sized to the scrambled focal grid and receives the field:
// with equal records and the identity scrambler, the uniform x-polarised
// pupil's field summed term by term, to 1e-12 of its largest magnitude.
TEST_F(vantrelws_result_arrays, empty_arrays_are_sized_to_the_grid_and_filled) {
  const focal_result expected = test_support::plain_focal_field(record, [&](int c, int a, int q) {
    const double t = test_support::sample_of(a, record.Ntheta, record.theta_min, record.theta_max);
    const double f = test_support::sample_of(q, record.Nphi, record.phi_min, record.phi_max);
    return std::sin(t) * std::sqrt(std::cos(t)) * test_support::lens_bracket(c, t, f, 1.0, 0.0, 0.0);
  });
  for (test_support::result_arrays<3> a : test_support::arrays_with_empty_ones(extents)) {
    testing::internal::CaptureStdout();
    calculator->calculate_focus(a.x, a.y, a.z);
    testing::internal::GetCapturedStdout();
    const focal_result got{a.x, a.y, a.z, ""};
    for (const field3* e : {&got.x, &got.y, &got.z})
      ASSERT_TRUE(blitz::all(e->shape() == extents)) << a.label << ": " << e->shape();
    EXPECT_LT(relative_difference(got, expected), 1e-12) << a.label;
  }
}

// An array of any other extents ends the run before the focal sum.
TEST_F(vantrelws_result_arrays, arrays_of_other_extents_end_the_run) {
  for (test_support::result_arrays<3> a : test_support::arrays_of_wrong_extents(extents))
    EXPECT_EXIT(calculator->calculate_focus(a.x, a.y, a.z), testing::ExitedWithCode(255),
                "^!!!! Input error: Result matrices should be of size 3 x 3 x 3 or empty\n$")
        << a.label;
}
