// phase_step_focus, apodised_focus and cars_excitation as a user runs them:
// the built binaries in a temporary directory, exact output and exit status,
// the files they leave, and their fields against independent values.
#include <blitz/array.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "focus/array_file.hpp"
#include "program_runner.hpp"
#include "test_fields.hpp"
#include "text_channels.hpp"

using namespace test_support;

namespace {

using complex_array_2 = blitz::Array<std::complex<double>, 2>;
using complex_array_3 = blitz::Array<std::complex<double>, 3>;

// The grid of every small run, after lambda: f, counts and ranges.
const std::string tiny_grid = "1000 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";

// Joins a lambda text and a grid with one space; the grid keeps its own line end. With tiny_grid
// the result is a one-line record of 17 numbers: lambda, f, the five counts Nx Ny Nz Ntheta Nphi,
// then five min/max pairs for x, y, z, theta and phi.
std::string record(const std::string& lambda, const std::string& grid = tiny_grid) {
  return lambda + " " + grid;
}

// The "Parameters:" block of a tiny_grid record with the given lambda text.
std::string parameters_block(const std::string& lambda) {
  // The lambda text is pasted in as given, so callers must pass it as the program prints it, e.g.
  // "0.65" rather than 0.6499999999999999. The angle limits show six significant digits:
  // 1.0471975511965976 prints as 1.0472 and 6.283185307179586 as 6.28319.
  return "Parameters:\n***********\nlambda       = " + lambda + " \xB5m\nfocal length = 1000 \xB5m\n" +
         "Nx     = 3\txmin      = -1 \xB5m\txmax      = 1 \xB5m\n"
         "Ny     = 1\tymin      = 0 \xB5m\tymax      = 0.5 \xB5m\n"
         "Nz     = 1\tzmin      = 0 \xB5m\tzmax      = 0.5 \xB5m\n"
         "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\n"
         "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\n\n";
}

// The calculator's "Input parameters:" block for a tiny_grid record.
std::string input_block(const std::string& lambda) {
  // Unlike parameters_block, this adds the spacings (max - min) / (N - 1), with a count of 1
  // giving 0. For tiny_grid that is Dx = 2 / 2 = 1, Dy = Dz = 0, Dtheta = 1.0472 / 2 = 0.523599
  // and Dphi = 6.28319 / 4 = 1.5708.
  return "Input parameters:\n******************\nlambda       = " + lambda +
         " \xB5m\nfocal length = 1000 \xB5m\n" +
         "Nx     = 3\txmin      = -1 \xB5m\txmax      = 1 \xB5m\tDx     = 1 \xB5m\n"
         "Ny     = 1\tymin      = 0 \xB5m\tymax      = 0.5 \xB5m\tDy     = 0 \xB5m\n"
         "Nz     = 1\tzmin      = 0 \xB5m\tzmax      = 0.5 \xB5m\tDz     = 0 \xB5m\n"
         "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.523599 rad\n"
         "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n\n";
}

// What one calculator of a tiny_grid record writes: its block, what a weight
// setter prints, the progress and the saving lines.
std::string calculator_output(const std::string& lambda, const std::string& result_dir,
                              const std::string& after_block = "") {
  // after_block goes between the input block and the progress line, where apodised_focus prints
  // its weights. Zero-argument callers get the plain uniform layout. result_dir must carry its
  // trailing slash as printed.
  return input_block(lambda) + after_block + "33%\t67%\t100%\tDone\n\nSaving the results to " + result_dir +
         "\nFinished!\n";
}

// The exact stderr text for a count that is even or not positive. Several cases expect it, both
// from phase_step_focus and from the pump calculator of cars_excitation.
const std::string validation_failure =
    "error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter input!\n";

// EXPECT rather than ASSERT, because gtest's fatal assertions only work in void functions. A
// failed read is recorded, and whatever array results is still returned, so callers check extents
// before indexing.
complex_array_2 read_array_2(const std::string& path) {
  std::ifstream in(path);
  complex_array_2 a;
  EXPECT_EQ(read_array(in, a), array_read_status::ok) << path;
  return a;
}

// Same as read_array_2, for the three-axis focal fields whose extents are Nx x Ny x Nz.
complex_array_3 read_array_3(const std::string& path) {
  std::ifstream in(path);
  complex_array_3 a;
  EXPECT_EQ(read_array(in, a), array_read_status::ok) << path;
  return a;
}

// One character per column of row `row`: '+' for (1,0), '-' for (-1,0), '?' otherwise.
std::string sign_pattern(const complex_array_2& a, int row) {
  // Comparison is exact, so a value off by rounding shows as '?' and fails the pattern test
  // instead of passing as a sign.
  std::string pattern;
  for (int k = 0; k < a.extent(1); ++k) {
    const std::complex<double> v = a(row, k);
    pattern += v == std::complex<double>(1, 0) ? '+' : v == std::complex<double>(-1, 0) ? '-' : '?';
  }
  return pattern;
}

// Exact zero test over every element; an empty array counts as all zero.
bool all_zero(const complex_array_2& a) {
  for (auto it = a.begin(); it != a.end(); ++it)
    if (*it != std::complex<double>(0, 0)) return false;
  return true;
}

// Each test gets a new temp_dir. run() starts the built binary with that directory as its working
// directory, so relative arguments resolve there and every file the program leaves can be listed
// there.
class focus_programs : public testing::Test {
 protected:
  program_result run(const std::string& program, const std::vector<std::string>& args) {
    return run_program(bin_path(program), args, dir.path());
  }
  temp_dir dir;
};

}  // namespace

// ---- phase_step_focus ---------------------------------------------------------

TEST_F(focus_programs, phase_step_complete_run) {
  // tiny_grid gives 3 x 1 x 1 focal samples, Ntheta 3 and Nphi 5. The fifth argument "extra" is
  // surplus and the run is still expected to succeed.
  write_file(dir / "p.dat", record("0.8"));
  // The two coefficient files do not exist: the program never opens them.
  const program_result r =
      run("phase_step_focus", {"p.dat", "no_amplitude.txt", "no_phase.txt", "run1", "extra"});
  // Streaming r.err shows the program's stderr if the status check fails.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // The result directory is named <output name>_focus_lambda_<lambda text>, with no separator
  // added between the argument and "_focus".
  EXPECT_EQ(r.out, parameters_block("0.8") + calculator_output("0.8", "run1_focus_lambda_0.8/"));
  // Only the input and one result directory may exist, so the run writes nothing else beside them.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"p.dat", "run1_focus_lambda_0.8"}));
  const std::string result = dir / "run1_focus_lambda_0.8/";
  EXPECT_EQ(list_dir(result), focus_result_files);
  // Samples 0, pi/2 get +1; pi (exactly 2 * step), 3 pi/2 and 2 pi get -1.
  const std::string row = "     (1,0)     (1,0)    (-1,0)    (-1,0)    (-1,0) ";
  // An exact text comparison, which also fixes the writer's format: a "rows x columns" header
  // (Ntheta x Nphi) and fixed-width fields. All three theta rows carry the same phi sign pattern.
  EXPECT_EQ(read_file(result + "E_incident_x.bar"), "3 x 5\n[" + row + "\n " + row + "\n " + row + "]\n");
  EXPECT_TRUE(all_zero(read_array_2(result + "E_incident_y.bar")));
  EXPECT_TRUE(all_zero(read_array_2(result + "E_incident_z.bar")));
}

// Each case is Nx = Ny = Nz = 1 with Ntheta 3 and a chosen phi range. Taken together the cases
// show +1 exactly for 0 <= phi < pi and -1 elsewhere, including below 0 and at pi itself. With
// Nphi 1 the only sample sits at phi_min, so phi_max does not affect the pattern.
TEST_F(focus_programs, phase_step_sign_pattern_over_the_azimuth_samples) {
  struct Case {
    std::string label, nphi, phi_min, phi_max, pattern;
  };
  const Case cases[] = {
      {"0..2pi, 41 samples: sample 20 is pi exactly", "41", "0", "6.283185307179586",
       std::string(20, '+') + std::string(21, '-')},
      {"0..2pi, 101 samples: sample 50 lies just above pi", "101", "0", "6.283185307179586",
       std::string(50, '+') + std::string(51, '-')},
      {"-pi..pi, 41 samples: 0 exactly at 20, pi exactly at 40", "41", "-3.141592653589793",
       "3.141592653589793", std::string(20, '-') + std::string(20, '+') + "-"},
      {"one sample at 0", "1", "0", "1", "+"},
      {"one sample at pi", "1", "3.141592653589793", "4", "-"},
      {"one sample below 0", "1", "-0.5", "1", "-"},
  };
  for (const Case& c : cases) {
    // Every case rewrites p.dat and then reads back the same result directory
    // "case_focus_lambda_0.8". ASSERT on the status stops the test before stale files from an
    // earlier case could be read.
    write_file(dir / "p.dat", "0.8 1000 1 1 1 3 " + c.nphi + " 0 1 0 1 0 1 0 1.0471975511965976 " +
                                  c.phi_min + " " + c.phi_max + "\n");
    const program_result r = run("phase_step_focus", {"p.dat", "a", "p", "case"});
    ASSERT_EQ(r.status, 0) << c.label << ": " << r.err;
    const std::string result = dir / "case_focus_lambda_0.8/";
    const complex_array_2 ex = read_array_2(result + "E_incident_x.bar");
    ASSERT_EQ(ex.extent(0), 3) << c.label;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(sign_pattern(ex, i), c.pattern) << c.label << ", row " << i;
    EXPECT_TRUE(all_zero(read_array_2(result + "E_incident_y.bar"))) << c.label;
    EXPECT_TRUE(all_zero(read_array_2(result + "E_incident_z.bar"))) << c.label;
  }
}

// Every failure exits with status 255, prints the given stderr text, never reaches the
// calculator's "Input parameters:" block, and leaves only p.dat behind.
TEST_F(focus_programs, phase_step_failures) {
  struct Case {
    std::string label, record;
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string usage = "Usage: " + bin_path("phase_step_focus") +
                            " <parameters file> <amplitude polynomial coefficients file> <phase polynomial "
                            "coefficients file> <output directory>\n";
  // Nphi is rejected by its own check with a different message from the Nx check. The Nphi records
  // keep Nx = 3 valid, so only the azimuth count is at fault.
  const std::string nphi_0 = "0.8 1000 3 1 1 3 0 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  const std::string nphi_negative = "0.8 1000 3 1 1 3 -3 -1 1 0 0.5 0 0.5 0 1 0 6\n";
  const std::string nx_negative = "0.8 1000 -3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1 0 6\n";
  const std::string nx_even = "0.8 1000 4 1 1 3 5 -1 1 0 0.5 0 0.5 0 1 0 6\n";
  const Case cases[] = {
      {"no arguments", "", {}, "", usage},
      {"three arguments", "", {"p.dat", "a", "p"}, "", usage},
      {"missing parameter file",
       "",
       {"none.dat", "a", "p", "run"},
       "",
       "File error: Unable to read file none.dat!\n"},
      {"Nphi 0",
       nphi_0,
       {"p.dat", "a", "p", "run"},
       "Parameters:",
       "Nphi = 0 seems to set false! Exiting!\n"},
      {"Nphi negative",
       nphi_negative,
       {"p.dat", "a", "p", "run"},
       "Parameters:",
       "Nphi = -3 seems to set false! Exiting!\n"},
      {"Nx negative",
       nx_negative,
       {"p.dat", "a", "p", "run"},
       "Parameters:",
       "error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
       "input!\n"},
      {"Nx even", nx_even, {"p.dat", "a", "p", "run"}, "Parameters:", validation_failure},
  };
  for (const Case& c : cases) {
    // An empty case record means a valid one is written, so only the arguments can cause the
    // failure. The missing-file case names none.dat while p.dat exists.
    write_file(dir / "p.dat", c.record.empty() ? record("0.8") : c.record);
    const program_result r = run("phase_step_focus", c.args);
    EXPECT_EQ(r.status, 255) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    // Only a prefix of stdout is compared. An empty expected prefix demands nothing beyond the
    // check on the next line, while "Parameters:" proves the record was read and echoed before the
    // rejection.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.label;
    EXPECT_EQ(r.out.find("Input parameters:"), std::string::npos) << c.label;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"p.dat"}) << c.label;
  }
}

// A pupil field that is odd under phi -> phi + pi cancels in the x field at
// the focal point, where the uniform pupil's x field is largest. On -pi..pi
// the samples k and k + 20 of 41 (same Simpson weight) cancel, and so do the
// three samples -pi (-1, weight 1), 0 (+1, weight 2) and pi (-1, weight 1),
// so only rounding of the angle samples remains: 1e-10 of the uniform value
// leaves a wide margin. (On 0..2pi the sample at pi takes -1 with weight 2
// while the ends cancel, which leaves a residual of about one percent.)
TEST_F(focus_programs, phase_step_cancels_the_x_field_at_the_focal_point) {
  // The grid is 3 x 3 x 3 over -0.5..0.5 in each axis, with Ntheta 21 and Nphi 41 over -pi..pi.
  // Index 1 on each axis is therefore the origin, the focal point.
  write_file(dir / "p.dat",
             "0.8 1000 3 3 3 21 41 -0.5 0.5 -0.5 0.5 -0.5 0.5 0 1.0471975511965976 -3.141592653589793 "
             "3.141592653589793\n");
  // uniform_focus runs on the same record as the reference. Its result directory has a different
  // prefix, so the two runs do not collide.
  ASSERT_EQ(run("uniform_focus", {"p.dat", "uniform"}).status, 0);
  ASSERT_EQ(run("phase_step_focus", {"p.dat", "a", "p", "step"}).status, 0);
  const complex_array_3 uniform = read_array_3(dir / "uniform_focus_lambda_0.8/E_focus_x.bar");
  const complex_array_3 step = read_array_3(dir / "step_focus_lambda_0.8/E_focus_x.bar");
  ASSERT_EQ(uniform.extent(0), 3);
  ASSERT_EQ(step.extent(0), 3);
  const double at_focus = std::abs(uniform(1, 1, 1));
  ASSERT_GT(at_focus, 0.0);
  double step_largest = 0.0;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) {
      for (int k = 0; k < 3; ++k) {
        // Checks that the uniform x field really peaks at the focal point, which makes at_focus a
        // meaningful scale for both bounds.
        EXPECT_LE(std::abs(uniform(i, j, k)), at_focus) << "uniform at (" << i << "," << j << "," << k << ")";
        step_largest = std::max(step_largest, std::abs(step(i, j, k)));
      }
    }
  }
  EXPECT_LT(std::abs(step(1, 1, 1)), 1e-10 * at_focus)
      << "phase step " << step(1, 1, 1) << ", uniform " << uniform(1, 1, 1);
  // The field is not simply gone: it moves off the focal point.
  EXPECT_GT(step_largest, 0.1 * at_focus);
}

// ---- apodised_focus -----------------------------------------------------------

TEST_F(focus_programs, apodised_with_unit_weights_reproduces_uniform_focus) {
  // Amplitude 1 and phase 0 at every listed angle makes the interpolated weight 1 at all theta.
  // Such a run should then match uniform_focus byte for byte.
  write_file(dir / "p.dat", record("0.8"));
  struct Case {
    std::string label, g_text;
  };
  const Case cases[] = {
      {"one row per angle", "0 1 0\n0.5 1 0\n1.0471975511965976 1 0\n"},
      {"all on one line, no final line break", "0 1 0 0.5 1 0 1.0471975511965976 1 0"},
  };
  // The uniform reference is computed once, and both table layouts are compared with it.
  ASSERT_EQ(run("uniform_focus", {"p.dat", "uniform"}).status, 0);
  const std::string uniform = dir / "uniform_focus_lambda_0.8/";
  for (const Case& c : cases) {
    // The second layout shows the table is read as a stream of whitespace-separated numbers in
    // groups of three, regardless of line breaks.
    write_file(dir / "g.txt", c.g_text);
    const program_result r = run("apodised_focus", {"p.dat", "g.txt", "apod", "extra"});
    EXPECT_EQ(r.status, 0) << c.label << ": " << r.err;
    EXPECT_EQ(r.err, "") << c.label;
    // The extra text is what the weight setter prints: the count 3 and the three per-theta
    // weights, all (1,0).
    EXPECT_EQ(r.out, parameters_block("0.8") + calculator_output("0.8", "apod_focus_lambda_0.8/",
                                                                 "3\n [     (1,0)     (1,0)     (1,0)  ]\n"))
        << c.label;
    const std::string result = dir / "apod_focus_lambda_0.8/";
    EXPECT_EQ(list_dir(result), focus_result_files) << c.label;
    const std::string row = "     (1,0)     (1,0)     (1,0)     (1,0)     (1,0) ";
    // Weights are saved as Ntheta x Nphi, the same value along each row, since G depends on theta
    // only.
    EXPECT_EQ(read_file(result + "angular_weights.bar"), "3 x 5\n[" + row + "\n " + row + "\n " + row + "]\n")
        << c.label;
    // E_incident_y and E_incident_z are not in this list and are left uncompared.
    for (const char* name : {"E_focus_x.bar", "E_focus_y.bar", "E_focus_z.bar", "E_incident_x.bar"})
      EXPECT_EQ(read_file(result + name), read_file(uniform + name)) << c.label << ": " << name;
  }
}

// Amplitude 1 + theta and phase theta, tabulated at the two ends only: the
// linear interpolation is exact, so the weight of ring theta is
// (1 + theta) exp(i theta), to the six digits of the file.
TEST_F(focus_programs, apodised_weights_follow_the_tabulated_g) {
  // Two rows: theta 0 gives amplitude 1 and phase 0, and theta_max gives amplitude 1 + theta_max
  // and phase theta_max.
  write_file(dir / "p.dat", record("0.8"));
  write_file(dir / "g.txt", "0 1 0\n1.0471975511965976 2.0471975511965976 1.0471975511965976\n");
  const program_result r = run("apodised_focus", {"p.dat", "g.txt", "apod"});
  ASSERT_EQ(r.status, 0) << r.err;
  const complex_array_2 w = read_array_2(dir / "apod_focus_lambda_0.8/angular_weights.bar");
  ASSERT_EQ(w.extent(0), 3);
  ASSERT_EQ(w.extent(1), 5);
  for (int i = 0; i < 3; ++i) {
    // Samples are i * theta_max / 2: 0, 0.523599 and 1.0472. At i = 1 the expected weight is
    // 1.523599 * exp(0.523599 i).
    const double theta = i * (1.0471975511965976 / 2);
    const std::complex<double> expected = (1 + theta) * std::exp(std::complex<double>(0, theta));
    for (int k = 0; k < 5; ++k)
      EXPECT_LT(std::abs(w(i, k) - expected), 1e-5 * std::abs(expected))
          << "theta " << theta << ", column " << k << ": " << w(i, k) << " vs " << expected;
  }
}

// Each case runs in its own temp_dir, with both p.dat and negative.dat present, so files from one
// case cannot affect another.
TEST_F(focus_programs, apodised_failures) {
  struct Case {
    std::string label, g_text;  // g.txt is written when g_text is not empty
    std::vector<std::string> args;
    std::string out, err;
    bool err_is_prefix;
  };
  const std::string usage =
      "Usage: " + bin_path("apodised_focus") + " <parameters file> <g_of_theta file> <output directory>\n";
  const std::string negative_record =
      "0.8 1000 3 1 1 -3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  // The program echoes the parsed count before rejecting it. The expected block therefore shows
  // "Ntheta = -3" in place of the 10 characters "Ntheta = 3".
  std::string negative_block = parameters_block("0.8");
  negative_block.replace(negative_block.find("Ntheta = 3"), 10, "Ntheta = -3");
  const Case cases[] = {
      {"no arguments", "", {}, "", usage, false},
      {"two arguments", "", {"p.dat", "g.txt"}, "", usage, false},
      {"missing parameter file",
       "",
       {"none.dat", "g.txt", "run"},
       "",
       "File error: Unable to read file none.dat!\n",
       false},
      {"missing g_of_theta file",
       "",
       {"p.dat", "none.txt", "run"},
       "blocks",
       "File error: Unable to read none.txt!\n",
       false},
      {"count not a multiple of three",
       "0 1 0 1",
       {"p.dat", "g.txt", "run"},
       "blocks",
       "File error! g.txtshould contain three columns of data corresponding to theta, amplitude and phase of "
       "G(theta) respectively! Exiting!",
       false},
      {"table short of theta_max",
       "0 1 0\n0.6 1 0\n",
       {"p.dat", "g.txt", "run"},
       "blocks",
       "Data error! The range of input data in g.txt is not sufficient for interpolation!\n1.0472 is not "
       "within the limits of the input ",
       true},
      {"negative count",
       "0 1 0 1.0471975511965976 1 0",
       {"negative.dat", "g.txt", "run"},
       negative_block,
       "error: Ntheta must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
       "input!\n",
       false},
  };
  for (const Case& c : cases) {
    temp_dir case_dir;
    write_file(case_dir / "p.dat", record("0.8"));
    write_file(case_dir / "negative.dat", negative_record);
    if (!c.g_text.empty()) write_file(case_dir / "g.txt", c.g_text);
    const program_result r = run_program(bin_path("apodised_focus"), c.args, case_dir.path());
    EXPECT_EQ(r.status, 255) << c.label;
    // For the range error only the start is fixed, because the rest of the message goes on to
    // print the table's limits.
    EXPECT_EQ(c.err_is_prefix ? r.err.substr(0, c.err.size()) : r.err, c.err) << c.label;
    // "blocks": both parameter blocks and nothing more.
    EXPECT_EQ(r.out, c.out == "blocks" ? parameters_block("0.8") + input_block("0.8") : c.out) << c.label;
    // The result directory is the one the "run" argument would produce, and it must never be
    // created by a failing run.
    EXPECT_FALSE(file_exists(case_dir / "run_focus_lambda_0.8")) << c.label;
  }
}

namespace {

// Everything an apodised_focus run leaves: its status, both streams and the
// files of its result directory (name and content).
struct apodised_outcome {
  // The program's exit status; 0 on success and 255 on the failures these tests see.
  int status;
  std::string out, err;
  // Pairs of file name and full content in list_dir order, so comparing two outcomes checks names,
  // order and bytes together.
  std::vector<std::pair<std::string, std::string>> results;
};

// A way of handing the g_of_theta table to apodised_focus: the name the
// program is given, and how it is run in a directory holding p.dat and the
// table as g.txt.
struct table_way {
  std::string label, name;
  // The label only names the way in trace messages; name is the table argument the program
  // receives, e.g. "/dev/stdin" or "g.fifo".
  std::string shell;  // a bash command line, "$P" standing for the program; empty: a FIFO
};

// Every call builds its own temp_dir, so runs never see each other's result directory. g.txt is
// always written because the shell ways read the table from it.
apodised_outcome run_apodised(const table_way& way, const std::string& table) {
  temp_dir dir;
  write_file(dir / "p.dat", record("0.8"));
  write_file(dir / "g.txt", table);
  program_result r;
  if (way.shell.empty()) {
    // The feeder is declared inside the branch, so it lives for the whole run_program call and is
    // destroyed right after.
    const fifo_feeder fifo(dir / way.name, table);
    r = run_program(bin_path("apodised_focus"), {"p.dat", way.name, "run"}, dir.path());
  } else {
    // The bash line gets the program's path for "$P". Where it uses exec the shell is replaced,
    // and in the pipe form the program is the last command, so either way the status reported is
    // the program's.
    r = run_program("/bin/bash", {"-c", replace_all(way.shell, "$P", bin_path("apodised_focus"))},
                    dir.path());
  }
  // results stays empty when the run made no result directory, which is how failed runs compare
  // equal.
  apodised_outcome outcome{r.status, r.out, r.err, {}};
  const std::string result = dir / "run_focus_lambda_0.8";
  if (file_exists(result))
    for (const std::string& name : list_dir(result))
      outcome.results.emplace_back(name, read_file(result + "/" + name));
  return outcome;
}

}  // namespace

// The table through /dev/stdin, a pipe or a FIFO, which cannot be rewound and
// can be read only once, gives exactly what the same table in a file gives:
// the same output, messages, status and result files.
TEST(apodised_focus_tables, pipes_and_fifos_read_as_regular_files) {
  // The reference way; every other way is measured against the outcome it gives.
  const table_way from_file = {"regular file", "g.txt", "exec \"$P\" p.dat g.txt run"};
  const table_way ways[] = {
      {"/dev/stdin from the file", "/dev/stdin", "exec \"$P\" p.dat /dev/stdin run < g.txt"},
      {"/dev/stdin from a pipe", "/dev/stdin", "cat g.txt | \"$P\" p.dat /dev/stdin run"},
      {"process substitution", "/dev/fd/3", "exec 3< <(cat g.txt); exec \"$P\" p.dat /dev/fd/3 run"},
      {"FIFO", "g.fifo", ""},
  };
  struct Case {
    std::string label, table;
    // Both 0 and 255 cases are included, so failures must also match across the ways.
    int status;  // from the regular file
  };
  const Case cases[] = {
      {"three rows", "0 1 0\n0.6 2 0.5\n1.1 0.5 1\n", 0},
      {"one line, no final line end", "0 1 0 0.6 2 0.5 1.1 0.5 1", 0},
      {"stops at text", "0 1 0 0.6 2 0.5 1.1 0.5 1 end 7 7 7", 0},
      {"6000 rows", long_g_of_theta_table(6000), 0},
      {"not three columns", "0 1 0 1", 255},
      {"short of theta_max", "0 1 0\n0.6 1 0\n", 255},
      {"short of theta_min", "0.1 1 0\n1.1 1 0\n", 255},
      {"empty", "", 255},
  };
  for (const Case& c : cases) {
    // The reference status is asserted first, so a table that broke the regular-file run cannot
    // pass by failing the same way everywhere.
    const apodised_outcome expected = run_apodised(from_file, c.table);
    ASSERT_EQ(expected.status, c.status) << c.label << ": " << expected.err;
    for (const table_way& way : ways) {
      SCOPED_TRACE(c.label + " through " + way.label);
      const apodised_outcome got = run_apodised(way, c.table);
      EXPECT_EQ(got.status, expected.status);
      EXPECT_EQ(got.out, expected.out);
      // Messages quote the table's name, so the regular file's name is swapped for this way's
      // before comparing.
      EXPECT_EQ(got.err, replace_all(expected.err, from_file.name, way.name));
      EXPECT_EQ(got.results, expected.results);
    }
  }
}

// The example's table of a Gaussian over the pupil radius, G = exp(-sin^2
// theta / sin^2 theta_max), with its rows reversed or shuffled gives the
// sorted table's run byte for byte: the same output, messages, status and
// result files. Its weights follow G at the record's theta samples 0, pi / 6
// and pi / 3; pi / 6 is a table angle, served by the line through its
// neighbours pi / 120 away: within 3e-4 of G.
TEST(apodised_focus_tables, rows_in_any_order_give_the_sorted_tables_run) {
  std::vector<std::string> rows;
  {
    // VANTREL_EXAMPLES is a macro naming the examples directory. The file is read line by line
    // into rows.
    std::ifstream in(std::string(VANTREL_EXAMPLES) + "/gaussian_g_of_theta.txt");
    // getline drops the line end and it is put back, so every row ends with exactly one newline
    // whatever order the rows are joined in.
    for (std::string row; std::getline(in, row);) rows.push_back(row + "\n");
  }
  // 41 rows over 0..pi/3 means table angles pi/120 apart, which is the spacing the comment above
  // relies on.
  ASSERT_EQ(rows.size(), 41u);
  auto table_of = [&rows](const std::vector<size_t>& order) {
    std::string text;
    for (size_t m : order) text += rows[m];
    return text;
  };
  std::vector<size_t> ascending(rows.size()), reversed, shuffled;
  for (size_t m = 0; m < rows.size(); ++m) ascending[m] = m;
  reversed.assign(ascending.rbegin(), ascending.rend());
  // (17 m + 5) mod 41 is a permutation because 17 and 41 are coprime: m = 0, 1, 2, 3 give rows 5,
  // 22, 39, 15.
  for (size_t m = 0; m < rows.size(); ++m) shuffled.push_back((17 * m + 5) % rows.size());
  const table_way from_file = {"regular file", "g.txt", "exec \"$P\" p.dat g.txt run"};
  const apodised_outcome sorted = run_apodised(from_file, table_of(ascending));
  ASSERT_EQ(sorted.status, 0) << sorted.err;
  // The reordered tables must give the sorted table's outcome exactly, down to the bytes of every
  // result file.
  for (const auto& [label, order] : {std::pair{"reversed", reversed}, std::pair{"shuffled", shuffled}}) {
    const apodised_outcome got = run_apodised(from_file, table_of(order));
    EXPECT_EQ(got.status, sorted.status) << label;
    EXPECT_EQ(got.out, sorted.out) << label;
    EXPECT_EQ(got.err, sorted.err) << label;
    EXPECT_EQ(got.results, sorted.results) << label;
  }
  std::istringstream weights_text;
  // The weights are read from the captured file content rather than from disk, because the run's
  // temp_dir has already been removed.
  for (const auto& [name, text] : sorted.results)
    if (name == "angular_weights.bar") weights_text.str(text);
  complex_array_2 w;
  ASSERT_EQ(read_array(weights_text, w), array_read_status::ok);
  const double theta_max = 1.0471975511965976;
  for (int i = 0; i < 3; ++i) {
    // s runs 0, 0.5 / 0.866 = 0.577 and 1 over the three samples. Expected G is then 1, exp(-1/3)
    // = 0.7165 and exp(-1) = 0.3679.
    const double theta = i * (theta_max / 2), s = std::sin(theta) / std::sin(theta_max);
    const double expected = std::exp(-s * s);
    EXPECT_NEAR(w(i, 0).real(), expected, 3e-4) << "theta " << theta;
    // The imaginary part must be exactly zero, and only column 0 is checked since each row is
    // constant.
    EXPECT_EQ(w(i, 0).imag(), 0.0) << "theta " << theta;
  }
}

// ---- cars_excitation ----------------------------------------------------------

namespace {

const std::string banner_rule = "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";

// The expected stdout start of cars_excitation: each record's echo under its own heading, pump
// first.
std::string cars_headed_blocks(const std::string& pump, const std::string& stokes) {
  return "PUMP PARAMETERS:\n" + parameters_block(pump) + "STOKES PARAMETERS:\n" + parameters_block(stokes);
}

}  // namespace

TEST_F(focus_programs, cars_complete_run) {
  write_file(dir / "pump.dat", record("0.8"));
  write_file(dir / "stokes.dat", record("1.04"));
  // "run1_" is a prefix glued directly to every output name rather than a directory; "extra" is
  // surplus.
  const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "run1_", "extra"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // 1 / (2 / 0.8 - 1 / 1.04) = 0.6499999999999999, printed 0.65.
  EXPECT_EQ(r.out,
            cars_headed_blocks("0.8", "1.04") + "CARS PARAMETERS:\n" + parameters_block("0.65") +
                "Calculating pump focal field\n" + banner_rule +
                calculator_output("0.8", "run1_pump_focus_lambda_0.8/") + "Calculating stokes focal field\n" +
                banner_rule + calculator_output("1.04", "run1_stokes_focus_lambda_1.04/") +
                "Calculating CARS excitation\n" + banner_rule + "Saving CARS excitation\n" + banner_rule +
                "run1_cars_excitation_x.bar\nrun1_cars_excitation_y.bar\nrun1_cars_excitation_z.bar\n"
                "run1_cars_simulation_parameters.dat\n");
  // Besides the two focal result directories, the four CARS files land beside the inputs under the
  // prefix.
  EXPECT_EQ(list_dir(dir.path()),
            (std::vector<std::string>{"pump.dat", "run1_cars_excitation_x.bar", "run1_cars_excitation_y.bar",
                                      "run1_cars_excitation_z.bar", "run1_cars_simulation_parameters.dat",
                                      "run1_pump_focus_lambda_0.8", "run1_stokes_focus_lambda_1.04",
                                      "stokes.dat"}));
  EXPECT_EQ(list_dir(dir / "run1_pump_focus_lambda_0.8"), focus_result_files);
  EXPECT_EQ(list_dir(dir / "run1_stokes_focus_lambda_1.04"), focus_result_files);
  // The CARS record holds one value per line, the 17 values in record order, with the anti-Stokes
  // lambda first. Angles show six significant digits.
  EXPECT_EQ(read_file(dir / "run1_cars_simulation_parameters.dat"),
            "0.65\n1000\n3\n1\n1\n3\n5\n-1\n1\n0\n0.5\n0\n0.5\n0\n1.0472\n0\n6.28319\n");
  // Each excitation file starts with its Nx x Ny x Nz header, here 3 x 1 x 1.
  for (const char* c : {"x", "y", "z"})
    EXPECT_EQ(read_file(dir / ("run1_cars_excitation_" + std::string(c) + ".bar")).substr(0, 10),
              "3 x 1 x 1\n")
        << c;
}

TEST_F(focus_programs, cars_output_name_with_a_directory) {
  write_file(dir / "pump.dat", record("0.8"));
  write_file(dir / "stokes.dat", record("1.04"));
  // With a trailing slash the prefix becomes a directory. The test does not create out, so the run
  // must, and everything goes inside it under bare names.
  const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "out/"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(list_dir(dir / "out"),
            (std::vector<std::string>{"cars_excitation_x.bar", "cars_excitation_y.bar",
                                      "cars_excitation_z.bar", "cars_simulation_parameters.dat",
                                      "pump_focus_lambda_0.8", "stokes_focus_lambda_1.04"}));
}

TEST_F(focus_programs, cars_anti_stokes_wavelength) {
  struct Case {
    std::string stokes, cars;  // lambda texts as printed and saved
  };
  // The CARS lambda is 1 / (2 / 0.8 - 1 / stokes). For 1 that gives 1 / 1.5 = 0.666667, for 0.8 it
  // is 1 / 1.25 = 0.8, for 0.4 the denominator is 2.5 - 2.5 = 0, giving inf, and for 0.3 it is 1 /
  // (2.5 - 3.3333) = -1.2.
  const Case cases[] = {{"1", "0.666667"}, {"0.8", "0.8"}, {"0.4", "inf"}, {"0.3", "-1.2"}};
  write_file(dir / "pump.dat", record("0.8"));
  for (const Case& c : cases) {
    write_file(dir / "stokes.dat", record(c.stokes));
    // The prefix carries the Stokes text, so the cases' outputs never overlap in the shared
    // directory.
    const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "c" + c.stokes + "_"});
    EXPECT_EQ(r.status, 0) << c.stokes << ": " << r.err;
    const std::string cars_block = "CARS PARAMETERS:\n" + parameters_block(c.cars);
    EXPECT_EQ(r.out.substr(0, cars_headed_blocks("0.8", c.stokes).size() + cars_block.size()),
              cars_headed_blocks("0.8", c.stokes) + cars_block)
        << c.stokes;
    EXPECT_EQ(
        read_file(dir / ("c" + c.stokes + "_cars_simulation_parameters.dat")).substr(0, c.cars.size() + 6),
        c.cars + "\n1000\n")
        << c.stokes;
  }
}

// A Stokes wavelength of half the pump's makes the anti-Stokes wavelength
// infinite: the CARS record is saved all the same, with "inf", and that file
// is then refused by every program that reads a parameter file.
TEST_F(focus_programs, cars_record_of_infinite_wavelength_is_saved_but_does_not_load) {
  write_file(dir / "pump.dat", record("0.8"));
  write_file(dir / "stokes.dat", record("0.4"));
  const program_result cars = run("cars_excitation", {"pump.dat", "stokes.dat", "c_"});
  ASSERT_EQ(cars.status, 0) << cars.err;
  EXPECT_EQ(read_file(dir / "c_cars_simulation_parameters.dat"),
            "inf\n1000\n3\n1\n1\n3\n5\n-1\n1\n0\n0.5\n0\n0.5\n0\n1.0472\n0\n6.28319\n");
  // The saved record cannot be read back as 17 numbers because of "inf". uniform_focus stops at
  // once, printing nothing to stdout and creating no result directory.
  const program_result r = run("uniform_focus", {"c_cars_simulation_parameters.dat", "again"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "File error: Unable to read 17 parameters from file c_cars_simulation_parameters.dat!\n");
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(file_exists(dir / "again_focus_lambda_inf"));
}

// The excitation against 2 P^2 conj(S) of the saved pump and Stokes fields.
// Off the focal plane both fields are complex, so a missing conjugate shows.
// Each saved part carries six significant digits (relative error up to 5e-6),
// and the product three such factors: 1e-4 of 2 |P|^2 |S| covers that.
TEST_F(focus_programs, cars_excitation_is_twice_pump_squared_times_conjugate_stokes) {
  // The grid is 3 x 3 x 3, with z samples -1, 0 and 1, so two of the three planes lie off the
  // focal plane. It uses Ntheta 5 and Nphi 9.
  const std::string grid = "1000 3 3 3 5 9 -0.6 0.6 -0.6 0.6 -1 1 0 1.0471975511965976 0 6.283185307179586\n";
  write_file(dir / "pump.dat", record("0.8", grid));
  write_file(dir / "stokes.dat", record("1.04", grid));
  const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "r_"});
  ASSERT_EQ(r.status, 0) << r.err;
  bool some_complex = false;
  // The test compares per component, element by element, against the saved pump and Stokes focal
  // fields.
  for (const std::string c : {"x", "y", "z"}) {
    const complex_array_3 p = read_array_3(dir / ("r_pump_focus_lambda_0.8/E_focus_" + c + ".bar"));
    const complex_array_3 s = read_array_3(dir / ("r_stokes_focus_lambda_1.04/E_focus_" + c + ".bar"));
    const complex_array_3 e = read_array_3(dir / ("r_cars_excitation_" + c + ".bar"));
    ASSERT_EQ(e.extent(0), 3);
    ASSERT_EQ(e.extent(1), 3);
    ASSERT_EQ(e.extent(2), 3);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) {
        for (int k = 0; k < 3; ++k) {
          const std::complex<double> expected = 2.0 * p(i, j, k) * p(i, j, k) * std::conj(s(i, j, k));
          const double scale = 2 * std::norm(p(i, j, k)) * std::abs(s(i, j, k));
          // The tiny absolute term keeps the bound above zero where both fields vanish.
          EXPECT_LE(std::abs(e(i, j, k) - expected), 1e-4 * scale + 1e-300)
              << c << " at (" << i << "," << j << "," << k << "): " << e(i, j, k) << " vs " << expected;
          // Records that at least one expected value has a substantial imaginary part, so the test
          // can tell S from conj(S).
          if (std::abs(expected.imag()) > 0.1 * std::abs(expected)) some_complex = true;
        }
      }
    }
  }
  EXPECT_TRUE(some_complex);
}

// Each case runs in a new temp_dir and must exit 255 with only the input files left. An empty
// record means that file is not written.
TEST_F(focus_programs, cars_failures) {
  struct Case {
    std::string label, pump, stokes;  // records written to pump.dat and stokes.dat when not empty
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string usage = "Usage: " + bin_path("cars_excitation") +
                            " <pump-parameters file> <stokes-parameters file> <output directory>\n";
  const std::string valid = record("0.8");
  // Differs from the pump record in lambda and f only, and f alone is enough for the spatial
  // mismatch. other_nx differs in lambda and Nx.
  const std::string other_f =
      "1.04 999 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  const std::string other_nx =
      "1.04 1000 5 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  // Starts with a space and lacks lambda; each case prefixes its own lambda text.
  const std::string negative_nx =
      " 1000 -3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  const std::string even_nx = " 1000 4 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  const std::string mismatch = "Input error! The spatial parameters in the two files do not match! Exiting\n";
  const Case cases[] = {
      {"no arguments", valid, record("1.04"), {}, "", usage},
      {"two arguments", valid, record("1.04"), {"pump.dat", "stokes.dat"}, "", usage},
      {"missing pump file",
       "",
       record("1.04"),
       {"pump.dat", "stokes.dat", "run_"},
       "",
       "File error: Unable to read file pump.dat!\n"},
      {"missing Stokes file",
       valid,
       "",
       {"pump.dat", "stokes.dat", "run_"},
       "",
       "File error: Unable to read file stokes.dat!\n"},
      {"focal lengths differ", valid, other_f, {"pump.dat", "stokes.dat", "run_"}, "headed", mismatch},
      {"x counts differ", valid, other_nx, {"pump.dat", "stokes.dat", "run_"}, "headed", mismatch},
      {"negative count",
       "0.8" + negative_nx,
       "1.04" + negative_nx,
       {"pump.dat", "stokes.dat", "run_"},
       "headed",
       "error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
       "input!\n"},
  };
  for (const Case& c : cases) {
    temp_dir case_dir;
    if (!c.pump.empty()) write_file(case_dir / "pump.dat", c.pump);
    if (!c.stokes.empty()) write_file(case_dir / "stokes.dat", c.stokes);
    const program_result r = run_program(bin_path("cars_excitation"), c.args, case_dir.path());
    EXPECT_EQ(r.status, 255) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    // "headed": the pump and Stokes blocks and nothing more.
    if (c.out == "headed") {
      // "headed": both echoes are printed before the mismatch or count error, and the CARS block
      // never appears.
      EXPECT_EQ(r.out.substr(0, 17), "PUMP PARAMETERS:\n") << c.label;
      EXPECT_NE(r.out.find("STOKES PARAMETERS:\n"), std::string::npos) << c.label;
      EXPECT_EQ(r.out.find("CARS PARAMETERS:"), std::string::npos) << c.label;
    } else {
      EXPECT_EQ(r.out, c.out) << c.label;
    }
    // Any other name left behind, such as a result directory, fails the case.
    for (const std::string& name : list_dir(case_dir.path()))
      EXPECT_TRUE(name == "pump.dat" || name == "stokes.dat") << c.label << ": " << name;
  }
}

TEST_F(focus_programs, cars_invalid_pump_record_stops_before_anything_is_saved) {
  // Both records share the even Nx, so the spatial comparison passes. The count is rejected only
  // when the pump calculator starts.
  const std::string even_nx = " 1000 4 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  write_file(dir / "pump.dat", "0.8" + even_nx);
  write_file(dir / "stokes.dat", "1.04" + even_nx);
  const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "run_"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, validation_failure);
  const std::string banner = "Calculating pump focal field\n" + banner_rule;
  ASSERT_GE(r.out.size(), banner.size());
  // stdout ends with the pump banner: the CARS block was printed and the failure came before any
  // calculator output.
  EXPECT_EQ(r.out.substr(r.out.size() - banner.size()), banner);
  EXPECT_NE(r.out.find("CARS PARAMETERS:\n"), std::string::npos);
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"pump.dat", "stokes.dat"}));
}

TEST_F(focus_programs, cars_invalid_stokes_wavelength_keeps_the_pump_results) {
  // lambda is not among the compared spatial parameters, so these records pass the match. The pump
  // field is computed and saved before the Stokes calculator rejects its lambda.
  for (const std::string lambda : {"0", "-1.04"}) {
    temp_dir case_dir;
    write_file(case_dir / "pump.dat", record("0.8"));
    write_file(case_dir / "stokes.dat", record(lambda));
    const program_result r =
        run_program(bin_path("cars_excitation"), {"pump.dat", "stokes.dat", "run_"}, case_dir.path());
    EXPECT_EQ(r.status, 255) << lambda;
    EXPECT_EQ(r.err, "error: lambda must be greater than 0!\n!!!! Input error: Check your parameter input!\n")
        << lambda;
    // The output ends right after the Stokes banner, following the pump calculator's "Finished!".
    const std::string tail = "Finished!\nCalculating stokes focal field\n" + banner_rule;
    ASSERT_GE(r.out.size(), tail.size()) << lambda;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << lambda;
    EXPECT_EQ(list_dir(case_dir.path()),
              (std::vector<std::string>{"pump.dat", "run_pump_focus_lambda_0.8", "stokes.dat"}))
        << lambda;
    EXPECT_EQ(list_dir(case_dir / "run_pump_focus_lambda_0.8"), focus_result_files) << lambda;
  }
}

// An excitation file that cannot be opened, or that opens on a full device
// and fails at the write or the close, ends the run with the same message;
// the files before it stay, and nothing after it is written.
TEST_F(focus_programs, cars_unwritable_excitation_file_ends_the_run) {
  // The files are written in the order x, y, z, and each name is printed before it is written.
  // Blocking one file therefore shows how far the run got.
  struct Case {
    std::string label, blocked, path_lines;
    bool full_device;                  // blocked is a link to /dev/full, else a directory
    std::vector<std::string> written;  // excitation files left beside the inputs and result directories
  };
  const Case cases[] = {
      {"x is a directory", "run_cars_excitation_x.bar", "run_cars_excitation_x.bar\n", false, {}},
      {"y is a full device",
       "run_cars_excitation_y.bar",
       "run_cars_excitation_x.bar\nrun_cars_excitation_y.bar\n",
       true,
       {"run_cars_excitation_x.bar"}},
      {"z is a full device",
       "run_cars_excitation_z.bar",
       "run_cars_excitation_x.bar\nrun_cars_excitation_y.bar\nrun_cars_excitation_z.bar\n",
       true,
       {"run_cars_excitation_x.bar", "run_cars_excitation_y.bar"}},
  };
  for (const Case& c : cases) {
    temp_dir case_dir;
    write_file(case_dir / "pump.dat", record("0.8"));
    write_file(case_dir / "stokes.dat", record("1.04"));
    if (c.full_device) {
      // /dev/full opens but fails every write, so this covers a file that opens but cannot be
      // written.
      ASSERT_EQ(symlink("/dev/full", (case_dir / c.blocked).c_str()), 0);
    } else {
      // A directory at the file's path makes opening it for writing fail.
      ASSERT_EQ(mkdir((case_dir / c.blocked).c_str(), 0755), 0);
    }
    const program_result r =
        run_program(bin_path("cars_excitation"), {"pump.dat", "stokes.dat", "run_"}, case_dir.path());
    EXPECT_EQ(r.status, 255) << c.label;
    EXPECT_EQ(r.err, "File error!! Unable to write " + c.blocked + "\n") << c.label;
    const std::string tail = "Saving CARS excitation\n" + banner_rule + c.path_lines;
    ASSERT_GE(r.out.size(), tail.size()) << c.label;
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail) << c.label;
    std::vector<std::string> expected = {"pump.dat", "run_pump_focus_lambda_0.8",
                                         "run_stokes_focus_lambda_1.04", "stokes.dat", c.blocked};
    expected.insert(expected.end(), c.written.begin(), c.written.end());
    // The expected names are sorted, in the order the other listings use.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(list_dir(case_dir.path()), expected) << c.label;
    for (const std::string& name : c.written)
      EXPECT_EQ(read_file(case_dir / name).substr(0, 10), "3 x 1 x 1\n") << c.label << ": " << name;
  }
}

TEST_F(focus_programs, cars_unwritable_parameter_file_still_succeeds) {
  write_file(dir / "pump.dat", record("0.8"));
  write_file(dir / "stokes.dat", record("1.04"));
  // A directory blocks the record file. The run still exits 0 and only reports the failure on
  // stderr.
  ASSERT_EQ(mkdir((dir / "run_cars_simulation_parameters.dat").c_str(), 0755), 0);
  const program_result r = run("cars_excitation", {"pump.dat", "stokes.dat", "run_"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "File error: Unable to write file run_cars_simulation_parameters.dat!\n");
  const std::string tail = "run_cars_excitation_z.bar\nrun_cars_simulation_parameters.dat\n";
  ASSERT_GE(r.out.size(), tail.size());
  // The name is still printed last in stdout, even though the file could not be written.
  EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

// ---- Example inputs ---------------------------------------------------------------

TEST(focus_program_examples, pump_and_stokes_records_differ_from_the_default_only_in_lambda) {
  const std::string examples = VANTREL_EXAMPLES;
  // default.params must begin with "0.8\n" (checked next), so dropping 3 characters keeps the
  // newline. Pump must then equal default exactly, and Stokes may differ only in its first line.
  const std::string rest = read_file(examples + "/default.params").substr(3);
  EXPECT_EQ(read_file(examples + "/default.params").substr(0, 4), "0.8\n");
  EXPECT_EQ(read_file(examples + "/pump.params"), "0.8" + rest);
  EXPECT_EQ(read_file(examples + "/stokes.params"), "1.04" + rest);
}
