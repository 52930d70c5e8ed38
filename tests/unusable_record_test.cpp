// Records of finite numbers from which the calculators would derive a
// quantity that is not finite (the wave number, k f, a grid step, k times a
// coordinate), so that every value of the run would be nan or inf: every
// program refuses them with a message naming the quantity, before it creates
// anything. What the formulas give for finite quantities stays as it was.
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

struct program_call {
  std::string program;
  std::vector<std::string> args;
};

const std::vector<program_call> programs = {
    {"uniform_focus", {"p.dat", "run"}},           {"phase_step_focus", {"p.dat", "a", "b", "run"}},
    {"apodised_focus", {"p.dat", "g.txt", "run"}}, {"cars_excitation", {"p.dat", "p.dat", "run_"}},
    {"stored_focus_radiation", {"p.dat", "run"}},  {"focus_radiation_chain", {"p.dat", "run"}}};

// The inputs of every program for the example's record.
void write_inputs(const temp_dir& dir) {
  vantrel_parameters example;
  example.set_default();
  write_program_inputs(dir, example);
}

std::string not_finite(const std::string& quantity) {
  return "Input error: " + quantity + " is not a finite number for this parameter record!\n";
}

}  // namespace

TEST(UnusableRecord, DerivedQuantitiesThatAreNotFiniteAreRefused) {
  const struct {
    std::string label;
    std::map<int, std::string> values;  // by line
    std::string err;
  } records[] = {
      {"lambda = 1e-320", {{1, "1e-320"}}, not_finite("The wave number 2 pi / lambda")},
      {"f = 1e308", {{2, "1e308"}}, not_finite("k f (wave number times focal length)")},
      {"xmin = -1e308", {{8, "-1e308"}}, not_finite("k x (wave number times x coordinate)")},
      {"xmax = 1.7e308", {{9, "1.7e308"}}, not_finite("k x (wave number times x coordinate)")},
      {"zmax = 1.7e308", {{13, "1.7e308"}}, not_finite("k z (wave number times z coordinate)")},
      {"theta from -1.7e308 to 1.7e308",
       {{14, "-1.7e308"}, {15, "1.7e308"}},
       not_finite("The theta step (theta_max - theta_min) / (Ntheta - 1)")},
      {"y from -1.7e308 to 1.7e308 at lambda = 1e10",
       {{1, "1e10"}, {10, "-1.7e308"}, {11, "1.7e308"}},
       not_finite("The y step (ymax - ymin) / (Ny - 1)")},
  };
  temp_dir dir;
  write_inputs(dir);
  for (const auto& record : records) {
    write_file(dir / "p.dat", example_with(record.values));
    const std::vector<std::string> entries = list_dir(dir.path());
    for (const program_call& p : programs) {
      SCOPED_TRACE(p.program + ", " + record.label);
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, record.err);
      EXPECT_EQ(r.out.find("Input parameters:"), std::string::npos) << r.out;
      EXPECT_EQ(list_dir(dir.path()), entries);
    }
  }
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

// Finite quantities run as the formulas give them: theta up to 3 (past pi /
// 2, where sqrt(cos theta) is not a number), a huge but finite focal length.
TEST(UnusableRecord, FiniteQuantitiesRunAsTheFormulasGiveThem) {
  temp_dir dir;
  write_inputs(dir);
  for (const auto& [line, value] : {std::pair{15, "3"}, std::pair{2, "1e300"}, std::pair{9, "1e300"}}) {
    write_file(dir / "p.dat", example_with({{line, value}}));
    for (const program_call& p : {programs[0], programs[5]}) {
      SCOPED_TRACE(p.program + ", line " + std::to_string(line) + " = " + value);
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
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
