// Records of finite numbers that the formulas cannot serve: a quantity that
// the calculators derive is not finite (the wave number, k f, a grid step, k
// times a sampled coordinate), the theta samples reach beyond pi / 2 (no ray
// of a lens, no value of sqrt(cos theta)), the far field of the record's
// samples has no finite value (f^2, the squared distance from the sphere to
// the farthest grid point, 1 / R^3 for the nearest), or the chain's second
// focal field may pass the largest double. Every program that would meet the
// quantity refuses the record with a message naming it, before it creates
// anything; records that the formulas serve run.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "program_inputs.hpp"
#include "program_runner.hpp"

using namespace test_support;

namespace {

// examples/default.params with the values on some lines replaced.
std::string example_with(const std::map<int, std::string>& values) {
  std::ifstream in(std::string(VANTREL_EXAMPLES) + "/default.params");
  std::string text, row;
  for (int n = 1; std::getline(in, row); ++n) text += (values.count(n) ? values.at(n) : row) + "\n";
  return text;
}

// Lines of the parameter file.
enum line {
  lambda_line = 1,
  f_line,
  Nx_line,
  Ny_line,
  Nz_line,
  Ntheta_line,
  Nphi_line,
  xmin_line,
  xmax_line,
  ymin_line,
  ymax_line,
  zmin_line,
  zmax_line,
  theta_min_line,
  theta_max_line,
  phi_min_line,
  phi_max_line
};

// The example with a 5 x 5 x 5 grid and a 5 x 9 pupil, and some lines replaced.
std::string small_example_with(std::map<int, std::string> values) {
  const std::map<int, std::string> small = {
      {Nx_line, "5"}, {Ny_line, "5"}, {Nz_line, "5"}, {Ntheta_line, "5"}, {Nphi_line, "9"}};
  values.insert(small.begin(), small.end());
  return example_with(values);
}

struct program_call {
  std::string program;
  std::vector<std::string> args;
};

const program_call uniform = {"uniform_focus", {"p.dat", "run"}};
const program_call phase_step = {"phase_step_focus", {"p.dat", "a", "b", "run"}};
const program_call apodised = {"apodised_focus", {"p.dat", "g.txt", "run"}};
const program_call cars = {"cars_excitation", {"p.dat", "p.dat", "run_"}};
const program_call stored = {"stored_focus_radiation", {"p.dat", "run"}};
const program_call chain = {"focus_radiation_chain", {"p.dat", "run"}};
const std::vector<program_call> programs = {uniform, phase_step, apodised, cars, stored, chain};
const std::vector<program_call> radiation_programs = {stored, chain};

// The inputs of every program for the example's record.
void write_inputs(const temp_dir& dir) {
  vantrel_parameters example;
  example.set_default();
  write_program_inputs(dir, example);
}

// The inputs of every program for the 5 x 5 x 5 grid and 5 x 9 pupil.
void write_small_inputs(const temp_dir& dir) {
  write_file(dir / "p.dat", small_example_with({}));
  vantrel_parameters small;
  ASSERT_EQ(small.load(dir / "p.dat"), 1);
  write_program_inputs(dir, small);
}

std::string not_finite(const std::string& quantity) {
  return "Input error: " + quantity + " is not a finite number for this parameter record!\n";
}

std::string beyond(const std::string& where) {
  return "Input error: The theta samples reach " + where + ", where a lens takes no ray!\n";
}

const std::string farthest_squared =
    "R^2 (squared distance from a sampled point of the sphere of radius f to the farthest grid point)";
const std::string nearest_cubed =
    "1 / R^3 (R the distance from a sampled point of the sphere of radius f to the nearest grid point)";
const std::string second_focus_bound = "The largest magnitude that the chain's second focal field can reach";

struct refused_record {
  std::string label;
  std::string record;  // parameter file text
  std::string err;
};

// Each program refuses each record with exactly `err`, status 255, before its
// calculator shows anything and before it creates anything.
void expect_refused(const temp_dir& dir, const std::vector<refused_record>& records,
                    const std::vector<program_call>& calls) {
  for (const refused_record& record : records) {
    write_file(dir / "p.dat", record.record);
    const std::vector<std::string> entries = list_dir(dir.path());
    for (const program_call& p : calls) {
      SCOPED_TRACE(p.program + ", " + record.label);
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, record.err);
      EXPECT_EQ(r.out.find("Input parameters:"), std::string::npos) << r.out;
      EXPECT_EQ(list_dir(dir.path()), entries);
    }
  }
}

bool holds_nan_or_inf(const std::string& text) {
  return text.find("nan") != std::string::npos || text.find("inf") != std::string::npos;
}

// The files below `path`, relative to it, each with its text.
std::map<std::string, std::string> files_below(const std::string& path) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path))
    if (entry.is_regular_file())
      files[std::filesystem::relative(entry.path(), path).string()] = read_file(entry.path().string());
  return files;
}

}  // namespace

// Every check of a derived quantity by its own record, axis by axis: each
// step of x, y, z, theta and phi, and k times the sampled coordinate of
// largest magnitude of x, y and z.
TEST(UnusableRecord, DerivedQuantitiesThatAreNotFiniteAreRefused) {
  const std::string huge = "1.7e308";
  const std::vector<refused_record> records = {
      {"lambda = 1e-320", example_with({{lambda_line, "1e-320"}}),
       not_finite("The wave number 2 pi / lambda")},
      {"f = 1e308", example_with({{f_line, "1e308"}}), not_finite("k f (wave number times focal length)")},
      {"x from -1.7e308 to 1.7e308", example_with({{xmin_line, "-" + huge}, {xmax_line, huge}}),
       not_finite("The x step (xmax - xmin) / (Nx - 1)")},
      {"y from -1.7e308 to 1.7e308", example_with({{ymin_line, "-" + huge}, {ymax_line, huge}}),
       not_finite("The y step (ymax - ymin) / (Ny - 1)")},
      {"z from -1.7e308 to 1.7e308", example_with({{zmin_line, "-" + huge}, {zmax_line, huge}}),
       not_finite("The z step (zmax - zmin) / (Nz - 1)")},
      {"theta from -1.7e308 to 1.7e308", example_with({{theta_min_line, "-" + huge}, {theta_max_line, huge}}),
       not_finite("The theta step (theta_max - theta_min) / (Ntheta - 1)")},
      {"phi from -1.7e308 to 1.7e308", example_with({{phi_min_line, "-" + huge}, {phi_max_line, huge}}),
       not_finite("The phi step (phi_max - phi_min) / (Nphi - 1)")},
      {"xmin = -1e308", example_with({{xmin_line, "-1e308"}}),
       not_finite("k x (wave number times x coordinate)")},
      {"xmax = 1.7e308", example_with({{xmax_line, huge}}),
       not_finite("k x (wave number times x coordinate)")},
      {"ymin = -1e308", example_with({{ymin_line, "-1e308"}}),
       not_finite("k y (wave number times y coordinate)")},
      {"ymax = 1.7e308", example_with({{ymax_line, huge}}),
       not_finite("k y (wave number times y coordinate)")},
      {"zmin = -1e308", example_with({{zmin_line, "-1e308"}}),
       not_finite("k z (wave number times z coordinate)")},
      {"zmax = 1.7e308", example_with({{zmax_line, huge}}),
       not_finite("k z (wave number times z coordinate)")},
  };
  temp_dir dir;
  write_inputs(dir);
  expect_refused(dir, records, programs);
}

// The Stokes record of CARS is checked as the pump's is.
TEST(UnusableRecord, TheStokesRecordIsCheckedToo) {
  temp_dir dir;
  write_file(dir / "pump.dat", example_with({}));
  write_file(dir / "stokes.dat", example_with({{1, "1e-320"}}));
  const std::vector<std::string> entries = list_dir(dir.path());
  const program_result r =
      run_program(bin_path("cars_excitation"), {"pump.dat", "stokes.dat", "run_"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, not_finite("The wave number 2 pi / lambda"));
  EXPECT_EQ(list_dir(dir.path()), entries);
}

// Only the samples count: an axis of one sample at 0 whose upper bound is
// 1e308 (k times it is not finite) runs, and gives the fields of the same
// sample under an upper bound of 1, file for file.
TEST(UnusableRecord, OnlySampledCoordinatesAreJudged) {
  const struct {
    std::string axis;
    line count, max;
  } axes[] = {{"x", Nx_line, xmax_line}, {"y", Ny_line, ymax_line}, {"z", Nz_line, zmax_line}};
  for (const auto& a : axes) {
    SCOPED_TRACE(a.axis + " of one sample at 0");
    const int min_line = a.max - 1;
    temp_dir far, near;
    for (const auto& [dir, bound] : {std::pair{&far, "1e308"}, std::pair{&near, "1"}}) {
      write_file(*dir / "p.dat", small_example_with({{a.count, "1"}, {min_line, "0"}, {a.max, bound}}));
      for (const program_call& p : {uniform, chain}) {
        const program_result r = run_program(bin_path(p.program), p.args, dir->path());
        EXPECT_EQ(r.status, 0) << p.program << ", upper bound " << bound << ": " << r.err;
        EXPECT_EQ(r.err, "") << p.program << ", upper bound " << bound;
      }
    }
    std::map<std::string, std::string> far_files = files_below(far.path()),
                                       near_files = files_below(near.path());
    for (auto* files : {&far_files, &near_files})
      for (auto it = files->begin(); it != files->end();)
        it = it->first.find(".bar") == std::string::npos ? files->erase(it) : std::next(it);
    // Array files: 12 of uniform_focus; 12, 14 and 12 of the chain.
    EXPECT_EQ(far_files.size(), 12u + 12u + 14u + 12u);
    EXPECT_TRUE(far_files == near_files);
    for (const auto& [name, text] : far_files) EXPECT_FALSE(holds_nan_or_inf(text)) << name;
  }
}

// theta_max beyond pi / 2, also where only the last sample passes it by
// rounding (pi / 2 in 50 steps), and theta_min beyond -pi / 2: refused in
// every program, as each takes sqrt(cos theta) (the focal integral, the
// collecting lens of the radiation programs).
TEST(UnusableRecord, ThetaSamplesBeyondHalfPiAreRefused) {
  const std::string half_pi = "1.5707963267948966";
  const std::vector<refused_record> records = {
      {"theta_max = 1.6", example_with({{theta_max_line, "1.6"}}), beyond("beyond pi / 2 at theta_max")},
      {"theta_max = 2", example_with({{theta_max_line, "2"}}), beyond("beyond pi / 2 at theta_max")},
      {"theta_max = pi", example_with({{theta_max_line, "3.141592653589793"}}),
       beyond("beyond pi / 2 at theta_max")},
      {"theta_max = pi / 2 in 50 steps", example_with({{Ntheta_line, "51"}, {theta_max_line, half_pi}}),
       beyond("beyond pi / 2 at theta_max")},
      {"theta_min = -1.6", example_with({{theta_min_line, "-1.6"}}), beyond("beyond -pi / 2 at theta_min")},
  };
  temp_dir dir;
  write_inputs(dir);
  expect_refused(dir, records, programs);
}

// Samples up to pi / 2 (the double nearest it, whose cosine is 6e-17) and
// from -pi / 2, and a one-sample pupil whose theta_max lies beyond pi / 2,
// run to finite fields.
TEST(UnusableRecord, ThetaSamplesUpToHalfPiRun) {
  const std::string half_pi = "1.5707963267948966";
  const std::map<int, std::string> records[] = {
      {{theta_max_line, half_pi}},
      {{theta_min_line, "-" + half_pi}, {theta_max_line, half_pi}},
      {{Ntheta_line, "1"}, {theta_max_line, "3"}},
  };
  for (const auto& values : records) {
    temp_dir dir;
    write_file(dir / "p.dat", small_example_with(values));
    SCOPED_TRACE(read_file(dir / "p.dat"));
    for (const program_call& p : {uniform, chain}) {
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      EXPECT_EQ(r.status, 0) << p.program << ": " << r.err;
    }
    for (const auto& [name, text] : files_below(dir.path())) EXPECT_FALSE(holds_nan_or_inf(text)) << name;
  }
}

// The records of the far field, each on a 5 x 5 x 5 grid and a 5 x 9
// pupil: a grid point on a sampled point of the sphere (f = 1.5, the pole
// (0, 0, 1.5); f = 3, the pole (0, 0, 3)), f^2 past the largest double, a
// sphere of radius 1e-300 around the grid point at the origin, a grid
// reaching 1e160 along each axis or 1e300 along z. The radiation programs
// refuse them whatever the dipole field.
TEST(UnusableRecord, FarFieldsWithoutFiniteValuesAreRefused) {
  const std::vector<refused_record> records = {
      {"f = 1.5", small_example_with({{f_line, "1.5"}}), not_finite(nearest_cubed)},
      {"f = 3", small_example_with({{f_line, "3"}}), not_finite(nearest_cubed)},
      {"f = 1e-300", small_example_with({{f_line, "1e-300"}}), not_finite(nearest_cubed)},
      {"f = 1e160", small_example_with({{f_line, "1e160"}}), not_finite("f^2 (focal length squared)")},
      {"f = 1e200", small_example_with({{f_line, "1e200"}}), not_finite("f^2 (focal length squared)")},
      {"x in +-1e160", small_example_with({{xmin_line, "-1e160"}, {xmax_line, "1e160"}}),
       not_finite(farthest_squared)},
      {"y in +-1e160", small_example_with({{ymin_line, "-1e160"}, {ymax_line, "1e160"}}),
       not_finite(farthest_squared)},
      {"z in +-1e160", small_example_with({{zmin_line, "-1e160"}, {zmax_line, "1e160"}}),
       not_finite(farthest_squared)},
      {"zmax = 1e300", small_example_with({{zmax_line, "1e300"}}), not_finite(farthest_squared)},
  };
  temp_dir dir;
  write_small_inputs(dir);
  expect_refused(dir, records, radiation_programs);
}

// lambda = 1e-300 makes the first focal field about f / lambda = 1e303
// strong, phi_max = 1e300 its azimuth weights 1e300: the second focus
// multiplies either again. The chain refuses both; the stored focal field's
// radiation serves them.
TEST(UnusableRecord, ChainsWhoseSecondFocusMayPassTheLargestDoubleAreRefused) {
  const std::vector<refused_record> records = {
      {"lambda = 1e-300", small_example_with({{lambda_line, "1e-300"}}), not_finite(second_focus_bound)},
      {"phi_max = 1e300", small_example_with({{phi_max_line, "1e300"}}), not_finite(second_focus_bound)},
  };
  temp_dir dir;
  write_small_inputs(dir);
  expect_refused(dir, records, {chain});
  for (const refused_record& record : records) {
    write_file(dir / "p.dat", record.record);
    const program_result r = run_program(bin_path("stored_focus_radiation"), {"p.dat", "stored"}, dir.path());
    EXPECT_EQ(r.status, 0) << record.label << ": " << r.err;
  }
}

// No program ends with status 0 having written nan or inf for any record of
// the list: each either ends with 255 or writes finite numbers only.
TEST(UnusableRecord, NoRunEndsWellHavingWrittenNanOrInf) {
  const std::map<int, std::string> records[] = {
      {{theta_max_line, "1.6"}},
      {{theta_max_line, "2"}},
      {{theta_max_line, "3.141592653589793"}},
      {{f_line, "1.5"}, {xmin_line, "-1.5"}, {xmax_line, "1.5"}},
      {{f_line, "3"}},
      {{f_line, "1e160"}},
      {{f_line, "1e200"}},
      {{f_line, "1e-300"}},
      {{lambda_line, "1e-300"}},
      {{xmin_line, "-1e160"}, {xmax_line, "1e160"}},
      {{zmax_line, "1e300"}},
      {{phi_max_line, "1e300"}},
      {{Nz_line, "1"}, {zmin_line, "0"}, {zmax_line, "1e308"}},
  };
  temp_dir inputs;
  write_small_inputs(inputs);
  for (const auto& values : records) {
    const std::string record = small_example_with(values);
    for (const program_call& p : programs) {
      temp_dir dir;
      write_file(dir / "p.dat", record);
      write_file(dir / "g.txt", read_file(inputs / "g.txt"));
      std::filesystem::copy(inputs / "successive", dir / "successive",
                            std::filesystem::copy_options::recursive);
      const std::map<std::string, std::string> before = files_below(dir.path());
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      SCOPED_TRACE(p.program + " on " + record + " ended with " + std::to_string(r.status) + ": " + r.err);
      EXPECT_TRUE(r.status == 0 || r.status == 255);
      if (r.status == 0) {
        EXPECT_EQ(r.err, "");
      }
      for (const auto& [name, text] : files_below(dir.path()))
        if (!before.count(name)) {
          EXPECT_FALSE(holds_nan_or_inf(text)) << name;
        }
    }
  }
}

// A record that fails validation keeps the validation's messages, whatever
// it would derive.
TEST(UnusableRecord, ValidationComesFirst) {
  temp_dir dir;
  write_file(dir / "p.dat", example_with({{1, "-1e-320"}}));
  const program_result r = run_program(bin_path("uniform_focus"), {"p.dat", "run"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "error: lambda must be greater than 0!\n!!!! Input error: Check your parameter input!\n");
}
