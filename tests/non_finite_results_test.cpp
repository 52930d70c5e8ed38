// Results that hold nan or inf although the record passed every check made
// before the work (a field that overflows, a stored field of nan): the
// calculator that holds them ends the run with a message and status 255
// before it saves anything, and so does cars_excitation before it writes an
// excitation that overflows. Run as a user runs the programs, and as a
// library caller drives the calculators.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "focus/vantrel.hpp"
#include "numerics/finite_fields.hpp"
#include "program_runner.hpp"
#include "radiation/dipole_radiation.hpp"
#include "scrambled_focus/vantrelws.hpp"
#include "test_fields.hpp"

using namespace vantrel_internal;

using namespace test_support;

namespace {

// lambda f Nx Ny Nz Ntheta Nphi, then the ranges, of a 5 x 5 x 5 grid and a 5 x 9 pupil.
std::string small_record(const std::string& lambda, const std::string& f, const std::string& phi_max) {
  return lambda + " " + f + " 5 5 5 5 9 -1.5 1.5 -1.5 1.5 -3 3 0 1.0471975511965976 0 " + phi_max + "\n";
}

std::string non_finite(const std::string& field) {
  return "Input error: The " + field + " holds a value that is not a finite number for these inputs!\n";
}

// A 5 x 5 x 5 array file of one value.
std::string uniform_field_file(const std::string& value) {
  std::string text = "5 x 5 x 5\n[";
  for (int i = 0; i < 125; ++i) text += " " + value;
  return text + " ]\n";
}

void write_stored_focus(const temp_dir& dir, const std::string& value) {
  std::filesystem::create_directories(dir / "successive/focus1_lambda_0.8");
  for (const char* c : {"x", "y", "z"})
    write_file(dir / "successive/focus1_lambda_0.8/E_focus_" + c + ".bar", uniform_field_file(value));
}

struct refused_run {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::string err;
  std::vector<std::string> created;  // entries of the directory that the run adds
};

}  // namespace

// The focal field of a pupil whose azimuth weights are about 1e300 and whose
// f / lambda is 1e9 passes the largest double; a stored focal field of 1e305
// makes the far field's terms do so, one of nan gives a far field of nan;
// pump and Stokes fields of about 1e105 give an excitation 2 P^2 conj(S)
// beyond the largest double. Every run ends after its progress, with nothing
// of the failing calculator saved.
TEST(NonFiniteResults, RunsEndBeforeSavingThem) {
  const std::string overflowing_pupil = small_record("1e-06", "1000", "1e300");
  const std::string ordinary = small_record("0.8", "1000", "6.283185307179586");
  const std::string strong_foci = small_record("0.8", "1e105", "6.283185307179586");
  const struct {
    refused_run run;
    std::string record, stored_value;
  } cases[] = {
      {{"uniform_focus", "uniform_focus", {"p.dat", "run"}, "!!!! " + non_finite("focal field"), {}},
       overflowing_pupil,
       ""},
      {{"phase_step_focus",
        "phase_step_focus",
        {"p.dat", "a", "b", "run"},
        "!!!! " + non_finite("focal field"),
        {}},
       overflowing_pupil,
       ""},
      {{"apodised_focus",
        "apodised_focus",
        {"p.dat", "g.txt", "run"},
        "!!!! " + non_finite("focal field"),
        {}},
       overflowing_pupil,
       ""},
      {{"stored field of 1e305",
        "stored_focus_radiation",
        {"p.dat", "run"},
        "!!!! " + non_finite("far field"),
        {}},
       ordinary,
       "(1e+305,0)"},
      {{"stored field of nan",
        "stored_focus_radiation",
        {"p.dat", "run"},
        "!!!! " + non_finite("far field"),
        {}},
       ordinary,
       "(nan,0)"},
      {{"cars_excitation",
        "cars_excitation",
        {"p.dat", "p.dat", "run_"},
        non_finite("CARS excitation"),
        {"run_pump_focus_lambda_0.8", "run_stokes_focus_lambda_0.8"}},
       strong_foci,
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.run.label);
    temp_dir dir;
    write_file(dir / "p.dat", c.record);
    write_file(dir / "g.txt", "0 1 0\n1.1 1 0\n");
    if (!c.stored_value.empty()) write_stored_focus(dir, c.stored_value);
    std::vector<std::string> expected = list_dir(dir.path());
    expected.insert(expected.end(), c.run.created.begin(), c.run.created.end());
    std::sort(expected.begin(), expected.end());
    const program_result r = run_program(bin_path(c.run.program), c.run.args, dir.path());
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.err, c.run.err);
    const std::string last_texts =
        c.run.created.empty() ? "Done\n" : "Calculating CARS excitation\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n";
    EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), last_texts.size())), last_texts) << r.out;
    EXPECT_EQ(list_dir(dir.path()), expected);
  }
}

// ---- The test of a field --------------------------------------------------------

// Every part that is nan, inf or -inf is found, in whole arrays and in views
// that skip elements; the largest double and values outside a view are not.
TEST(NonFiniteResults, EveryNonFinitePartIsFound) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  const double largest = std::numeric_limits<double>::max();
  const std::complex<double> values[] = {{nan, 0}, {0, nan}, {inf, 0}, {0, -inf}, {-inf, 1}};
  blitz::Array<std::complex<double>, 3> field(3, 4, 5);
  blitz::Array<std::complex<double>, 2> pupil(4, 5);
  field = std::complex<double>(largest, -largest);
  pupil = std::complex<double>(-largest, largest);
  EXPECT_TRUE(holds_only_finite_numbers(field));
  EXPECT_TRUE(holds_only_finite_numbers(pupil));
  const blitz::Range every_other(0, 4, 2);
  for (const std::complex<double> v : values) {
    for (const int place : {0, 33, 59}) {
      blitz::Array<std::complex<double>, 3> f = field.copy();
      f(place / 20, place / 5 % 4, place % 5) = v;
      EXPECT_FALSE(holds_only_finite_numbers(f)) << v << " at " << place;
      blitz::Array<std::complex<double>, 2> p = pupil.copy();
      p(place / 5 % 4, place % 5) = v;
      EXPECT_FALSE(holds_only_finite_numbers(p)) << v << " at " << place % 20;
      // A view of the even columns.
      const bool inside = place % 5 % 2 == 0;
      EXPECT_EQ(holds_only_finite_numbers(f(blitz::Range::all(), blitz::Range::all(), every_other)), !inside)
          << v << " at " << place;
      EXPECT_EQ(holds_only_finite_numbers(p(blitz::Range::all(), every_other)), !inside)
          << v << " at " << place;
    }
  }
}

// ---- The calculators, as a library caller drives them ---------------------------

namespace {

const std::complex<double> not_a_number(std::numeric_limits<double>::quiet_NaN(), 0);

vantrel_parameters small_record_of(double theta_max) {
  return make_record(3, -1, 1, 3, -1, 1, 3, -1, 1, 5, theta_max, 9);
}

// Each calculator made, fed and run, then saved under `name`, standard
// output set aside.
void save_scrambled_focus_of_nan(const std::string& name) {
  const vantrel_parameters p = small_record_of(1.0);
  const stream_capture out(std::cout);
  vantrelws scrambled(p, p);
  scrambled.set_incident_field(not_a_number, 0, 0);
  scrambled.calculate_focus();
  scrambled.save_results(name);
}

void save_focus_of_nan(const std::string& name) {
  const stream_capture out(std::cout);
  vantrel focus(small_record_of(1.0));
  focus.set_incident_field(not_a_number, 0, 0);
  focus.calculate_focus();
  focus.save_results(name);
}

void save_radiation_of_nan(const std::string& name) {
  const stream_capture out(std::cout);
  dipole_radiation radiation(small_record_of(1.0));
  focal_array nan_field(3, 3, 3);
  nan_field = not_a_number;
  radiation.set_dipole_field(nan_field, nan_field, nan_field);
  radiation.calculate_radiation();
  radiation.calculate_refraction();
  radiation.save_results(name);
}

void save_refraction_beyond_half_pi(const std::string& name) {
  const stream_capture out(std::cout);
  dipole_radiation radiation(small_record_of(2.0));
  radiation.calculate_radiation();
  radiation.calculate_refraction();
  radiation.save_results(name);
}

}  // namespace

// A pupil field of nan, a dipole field of nan, and a refraction beyond pi / 2,
// which the calculators themselves accept: save_results ends the process with
// the message through show_error, before it creates the result directory.
// Each death is a fork of this process, which has run no parallel region
// yet, so that the OpenMP runtime starts afresh in it.
TEST(NonFiniteResultsDeathTest, CalculatorsDoNotSaveThem) {
  temp_dir dir;
  EXPECT_EXIT(save_focus_of_nan(dir / "focus"), testing::ExitedWithCode(255),
              testing::Eq("!!!! " + non_finite("focal field")));
  EXPECT_EXIT(save_scrambled_focus_of_nan(dir / "scrambled"), testing::ExitedWithCode(255),
              testing::Eq("!!!! " + non_finite("focal field")));
  EXPECT_EXIT(save_radiation_of_nan(dir / "far"), testing::ExitedWithCode(255),
              testing::Eq("!!!! " + non_finite("far field")));
  EXPECT_EXIT(save_refraction_beyond_half_pi(dir / "refracted"), testing::ExitedWithCode(255),
              testing::Eq("!!!! " + non_finite("refracted field")));
  EXPECT_TRUE(list_dir(dir.path()).empty());
}
