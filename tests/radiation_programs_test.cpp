// stored_focus_radiation and focus_radiation_chain as a user runs them: the
// built binaries in a temporary directory, exact output, status and files.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "focus/array_file.hpp"
#include "program_runner.hpp"
#include "test_fields.hpp"

using namespace test_support;
using cplx = std::complex<double>;
using field2 = blitz::Array<cplx, 2>;
using field3 = blitz::Array<cplx, 3>;

namespace {

const double pi = 3.141592653589793;
// Appended after "Usage: " and the program path as run, since argv[0] is passed exactly as
// bin_path gives it.
const std::string usage_tail = " <parameters file> <output directory>\n";
// Relative to the work directory: store_focus writes the E_focus files here, and
// stored_focus_radiation names this path in its dimension error.
const std::string stored_dir = "successive/focus1_lambda_0.8/";

// One grid point at the origin, 3 x 5 sphere points.
const std::string origin_record = "0.8 1000 1 1 1 3 5 0 1 0 1 0 1 0 1.0471975511965976 0 6.283185307179586\n";
// The parameter echo both programs print before computing. Each step is (max − min) / (N − 1),
// shown as 0 for a single sample: Dtheta = 1.0472 / 2 = 0.523599, Dphi = 6.28319 / 4 = 1.5708.
const std::string origin_block =
    "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
    "Nx     = 1\txmin      = 0 \xB5m\txmax      = 1 \xB5m\tDx     = 0 \xB5m\n"
    "Ny     = 1\tymin      = 0 \xB5m\tymax      = 1 \xB5m\tDy     = 0 \xB5m\n"
    "Nz     = 1\tzmin      = 0 \xB5m\tzmax      = 1 \xB5m\tDz     = 0 \xB5m\n"
    "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.523599 rad\n"
    "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n\n";
// Before theta steps 0, 1, 2 of 3 x 5 points: 1, 6 and 11 points out of 15.
const std::string radiation_progress = "7%\t40%\t73%\tDone\n";

// A 3 x 3 x 3 focal grid for the chain.
const std::string cube_record =
    "0.8 1000 3 3 3 3 5 -0.5 0.5 -0.5 0.5 -0.5 0.5 0 1.0471975511965976 0 6.283185307179586\n";
// Same echo for the cube: Dx = (0.5 − (−0.5)) / (3 − 1) = 0.5.
const std::string cube_block =
    "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
    "Nx     = 3\txmin      = -0.5 \xB5m\txmax      = 0.5 \xB5m\tDx     = 0.5 \xB5m\n"
    "Ny     = 3\tymin      = -0.5 \xB5m\tymax      = 0.5 \xB5m\tDy     = 0.5 \xB5m\n"
    "Nz     = 3\tzmin      = -0.5 \xB5m\tzmax      = 0.5 \xB5m\tDz     = 0.5 \xB5m\n"
    "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.523599 rad\n"
    "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n\n";
// Before x steps 0, 1, 2 of 3 x 3 x 3 points: 1, 10 and 19 points out of 27.
const std::string focus_progress = "4%\t37%\t70%\tDone\n";

// Printed above and below each stage banner of focus_radiation_chain.
const std::string rule = "---------------------------------------------\n";

// In the order list_dir returns (sorted), so it can be compared directly. Upper-case "E_" names
// sort before the lower-case ones.
const std::vector<std::string> radiation_files = {"E_dipole_x.bar",
                                                  "E_dipole_y.bar",
                                                  "E_dipole_z.bar",
                                                  "E_far_x.bar",
                                                  "E_far_y.bar",
                                                  "E_far_z.bar",
                                                  "E_refracted_x.bar",
                                                  "E_refracted_y.bar",
                                                  "E_refracted_z.bar",
                                                  "phi.bar",
                                                  "simulation_parameters.dat",
                                                  "theta.bar",
                                                  "x.bar",
                                                  "y.bar",
                                                  "z.bar"};
// Gives the exact text write_array produces for a uniform n1 x n2 x n3 field. Stored inputs can
// then be compared byte for byte with files a program copies.
std::string volume_text(int n1, int n2, int n3, cplx value) {
  field3 a(n1, n2, n3);
  a = value;
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

// A failed read is a non-fatal expectation tagged with the path. Callers assert the extents next,
// so a bad file stops the test before any indexing.
field2 read_pupil_file(const std::string& path) {
  std::ifstream in(path);
  field2 a;
  EXPECT_EQ(read_array(in, a), array_read_status::ok) << path;
  return a;
}

// Each test gets a fresh temp_dir. Directory listings therefore show only what that test and the
// programs it ran created.
class radiation_program : public testing::Test {
 protected:
  program_result run(const std::string& program, const std::vector<std::string>& args) {
    // The same bin_path string is both the binary and argv[0], which the usage-line test depends
    // on.
    return run_program(bin_path(program), args, dir.path());
  }
  // The three stored focal field files, with the given texts.
  void store_focus(const std::string& x, const std::string& y, const std::string& z) {
    // Creates both levels of stored_dir. That is why "successive" appears in the listings of the
    // work directory.
    std::filesystem::create_directories(dir / stored_dir);
    write_file(dir / (stored_dir + "E_focus_x.bar"), x);
    write_file(dir / (stored_dir + "E_focus_y.bar"), y);
    write_file(dir / (stored_dir + "E_focus_z.bar"), z);
  }
  temp_dir dir;
};

}  // namespace

// ---- Errors shared by both programs ---------------------------------------------------

TEST_F(radiation_program, too_few_arguments_print_the_usage_line) {
  // Both programs share argument handling, so one loop checks each with the same expectations.
  for (const std::string program : {"stored_focus_radiation", "focus_radiation_chain"}) {
    const program_result r = run(program, {"p.dat"});
    // Per program_result, 255 is how exit(−1) appears to the shell.
    EXPECT_EQ(r.status, 255) << program;
    EXPECT_EQ(r.out, "") << program;
    EXPECT_EQ(r.err, "Usage: " + bin_path(program) + usage_tail) << program;
  }
}

TEST_F(radiation_program, missing_parameter_file_ends_the_run) {
  for (const std::string program : {"stored_focus_radiation", "focus_radiation_chain"}) {
    const program_result r = run(program, {"absent.dat", "res"});
    EXPECT_EQ(r.status, 255) << program;
    EXPECT_EQ(r.out, "") << program;
    EXPECT_EQ(r.err, "File error: Unable to read file absent.dat!\n") << program;
  }
}

TEST_F(radiation_program, negative_count_ends_the_run_before_anything_is_sized) {
  // The sixth field, Ntheta, is −3.
  write_file(dir / "p.dat", "0.8 1000 1 1 1 -3 5 0 1 0 1 0 1 0 1 0 6.283185307179586\n");
  store_focus(volume_text(1, 1, 1, 1), volume_text(1, 1, 1, 0), volume_text(1, 1, 1, 0));
  for (const std::string program : {"stored_focus_radiation", "focus_radiation_chain"}) {
    const program_result r = run(program, {"p.dat", "res"});
    EXPECT_EQ(r.status, 255) << program;
    EXPECT_EQ(r.out, "") << program;
    EXPECT_EQ(r.err,
              "error: Ntheta must be an odd number and greater than 0!\n"
              "!!!! Input error: Check your parameter input!\n")
        << program;
  }
  // Only the test's own entries exist, so neither program created its "res" output directory
  // before rejecting the input.
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"p.dat", "successive"}));
}

// ---- stored_focus_radiation -----------------------------------------------------------

TEST_F(radiation_program, stored_focus_record_differing_in_nz_is_rejected) {
  // Nz is 3 here while the stored volumes are 1 x 1 x 1. The x file is named, being the one
  // reported.
  write_file(dir / "p.dat", "0.8 1000 1 1 3 3 5 0 1 0 1 0 1 0 1.0471975511965976 0 6.283185307179586\n");
  store_focus(volume_text(1, 1, 1, 1), volume_text(1, 1, 1, 0), volume_text(1, 1, 1, 0));
  const program_result r = run("stored_focus_radiation", {"p.dat", "res"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "!!!! Dimensions of data in file " + stored_dir + "E_focus_x.bar do not match!\n");
}

// A unit x dipole at the origin refracts to exp(i k f) / (4 pi f sqrt(cos t))
// times (cos^2 p cos t + sin^2 p, -(1 - cos t) sin p cos p, 0).
TEST_F(radiation_program, stored_focus_complete_run_saves_the_refracted_field) {
  write_file(dir / "p.dat", origin_record);
  const std::string x_text = volume_text(1, 1, 1, 1), zero_text = volume_text(1, 1, 1, 0);
  store_focus(x_text, zero_text, zero_text);
  // The third argument is accepted, and the output below equals that of a run with two arguments.
  const program_result r = run("stored_focus_radiation", {"p.dat", "res", "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            origin_block + radiation_progress + "\nSaving the results to res_rad_lambda_0.8/\nFinished!\n");
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"p.dat", "res_rad_lambda_0.8", "successive"}));
  const std::string result = dir / "res_rad_lambda_0.8/";
  EXPECT_EQ(list_dir(result), radiation_files);
  // The stored focal field is saved unchanged as the dipole field.
  EXPECT_EQ(read_file(result + "E_dipole_x.bar"), x_text);
  EXPECT_EQ(read_file(result + "E_dipole_y.bar"), zero_text);
  EXPECT_EQ(read_file(result + "E_dipole_z.bar"), zero_text);

  const field2 ex = read_pupil_file(result + "E_refracted_x.bar");
  const field2 ey = read_pupil_file(result + "E_refracted_y.bar");
  const field2 ez = read_pupil_file(result + "E_refracted_z.bar");
  ASSERT_EQ(ex.extent(0), 3);
  ASSERT_EQ(ex.extent(1), 5);
  // Here k = 2π / 0.8 ≈ 7.854 per µm and f = 1000 µm.
  const double k = 2 * pi / 0.8, f = 1000;
  const cplx c = std::exp(cplx(0, k * f)) / (4 * pi * f);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 5; ++j) {
      // Three theta samples over [0, π/3] give 0, π/6, π/3. Five phi samples over [0, 2π] step by
      // π/2. Example: i = 2, j = 1 gives ct = 0.5, sp = 1, cp ≈ 0, so the expected ex is a and ey
      // is about 0.
      const double ct = std::cos(i * pi / 6), sp = std::sin(j * pi / 2), cp = std::cos(j * pi / 2);
      // At i = 0, ct = 1, so a = c with |c| = 1 / (4π · 1000) ≈ 7.96e−5. The tolerance scales with
      // |a|, not with a fixed bound.
      const cplx a = c / std::sqrt(ct);
      // Six significant digits in the file: 1e-5 of the magnitude.
      EXPECT_LT(std::abs(ex(i, j) - a * (cp * cp * ct + sp * sp)), 1e-5 * std::abs(a)) << i << "," << j;
      EXPECT_LT(std::abs(ey(i, j) - a * (-(1 - ct) * sp * cp)), 1e-5 * std::abs(a)) << i << "," << j;
      // A dipole along x gives no z component after refraction.
      EXPECT_LT(std::abs(ez(i, j)), 1e-5 * std::abs(a)) << i << "," << j;
    }
}

// ---- focus_radiation_chain ------------------------------------------------------------

TEST_F(radiation_program, chain_hands_each_stage_the_previous_result) {
  // No stored focus is written: the chain computes its first focus from the record itself.
  write_file(dir / "p.dat", cube_record);
  const program_result r = run("focus_radiation_chain", {"p.dat", "out", "ignored"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Each of the three stages echoes the same parameters. The radiation stage's progress matches
  // the single-point test, since it counts the 3 x 5 sphere points and not the 27 focal points.
  EXPECT_EQ(r.out,
            rule + "---------------- first focus ----------------\n" + rule + cube_block + focus_progress +
                "\nSaving the results to out/coarse_focus1_focus_lambda_0.8/\nFinished!\n" + rule +
                "------------------ radiation ----------------\n" + rule + cube_block + radiation_progress +
                "\nSaving the results to out/coarse_radiation_rad_lambda_0.8/\nFinished!\n" + rule +
                "---------------- second focus ---------------\n" + rule + cube_block + focus_progress +
                "\nSaving the results to out/coarse_focus2_focus_lambda_0.8/\nFinished!\n");
  const std::string first = dir / "out/coarse_focus1_focus_lambda_0.8/";
  const std::string radiation = dir / "out/coarse_radiation_rad_lambda_0.8/";
  const std::string second = dir / "out/coarse_focus2_focus_lambda_0.8/";
  EXPECT_EQ(list_dir(dir / "out"),
            (std::vector<std::string>{"coarse_focus1_focus_lambda_0.8", "coarse_focus2_focus_lambda_0.8",
                                      "coarse_radiation_rad_lambda_0.8"}));
  // Both focus stages save the same set of files.
  EXPECT_EQ(list_dir(first), focus_result_files);
  EXPECT_EQ(list_dir(radiation), radiation_files);
  EXPECT_EQ(list_dir(second), focus_result_files);
  for (const std::string c : {"x", "y", "z"}) {
    // Checks each hand-off byte for byte. The radiation stage radiates the first focus, and the
    // second focus takes the refracted field as its incident field.
    EXPECT_EQ(read_file(radiation + "E_dipole_" + c + ".bar"), read_file(first + "E_focus_" + c + ".bar"))
        << c;
    EXPECT_EQ(read_file(second + "E_incident_" + c + ".bar"),
              read_file(radiation + "E_refracted_" + c + ".bar"))
        << c;
  }
}

// The focus of a uniform x-polarised pupil, radiated and refracted back by a
// collecting lens of the same focal length, comes back nearly uniform and
// x-polarised. The focal volume (2 x 2 x 3 um) truncates the focus, so the
// agreement is a matter of per cent, not of rounding.
TEST_F(radiation_program, chain_round_trip_returns_an_x_polarised_pupil_field) {
  // Steps of 0.1 µm across 2 x 2 x 3 µm. There are 11 theta samples 0.10472 rad apart up to π/3,
  // and 21 phi samples π/10 apart.
  write_file(dir / "p.dat",
             "0.8 1000 21 21 31 11 21 -1 1 -1 1 -1.5 1.5 0 1.0471975511965976 0 6.283185307179586\n");
  const program_result r = run("focus_radiation_chain", {"p.dat", "out"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string radiation = dir / "out/coarse_radiation_rad_lambda_0.8/";
  const field2 ex = read_pupil_file(radiation + "E_refracted_x.bar");
  const field2 ey = read_pupil_file(radiation + "E_refracted_y.bar");
  const field2 ez = read_pupil_file(radiation + "E_refracted_z.bar");
  ASSERT_EQ(ex.extent(0), 11);
  ASSERT_EQ(ex.extent(1), 21);
  // The field on the axis (theta 0) is the reference for the z bound and the amplitude check.
  const double axis = std::abs(ex(0, 0));
  for (int i = 0; i < 11; ++i)
    for (int j = 0; j < 21; ++j) {
      // Rows 0 to 7 satisfy theta ≤ π/4: 7 × 0.10472 = 0.733. Row 8 gives 0.838, past π/4 ≈ 0.785.
      const double theta = i * (1.0471975511965976 / 10);
      // The y bound is relative to the local x amplitude, so it also holds near the rim where ex
      // falls.
      EXPECT_LT(std::abs(ey(i, j)), 0.05 * std::abs(ex(i, j)))
          << "theta sample " << i << ", phi sample " << j;
      // ez is bounded against the axis amplitude instead, since the local ex can be small.
      EXPECT_LT(std::abs(ez(i, j)), 0.01 * axis) << "theta sample " << i << ", phi sample " << j;
      // Up to pi/4 the amplitude stays within 15 % of its value on the axis;
      // towards the rim of the aperture the truncated focus lets it fall.
      if (theta <= pi / 4) {
        EXPECT_NEAR(std::abs(ex(i, j)), axis, 0.15 * axis) << "theta sample " << i << ", phi sample " << j;
      }
    }
}
