/*
 * Tests for the parameter record: default construction, set_default, the checks of test(), the
 * comparison and assignment operators, print, save, load and the constructor that loads a file.
 * Small helpers capture standard error around test, load and save and pair the returned int with
 * the message written there. Across these tests 1 means success and 0 means failure. The tests pin
 * the exact texts of every message and the exact file layout. A failed load leaves the record as
 * it was, and a failed save leaves an earlier file unchanged and adds no other file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "parameters/vantrel_parameters.hpp"
#include "program_runner.hpp"

using test_support::file_exists;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

// Shows a record in failure messages, fields in declaration order.
void PrintTo(const vantrel_parameters& r, std::ostream* os) {
  *os << "{" << r.Nx << " " << r.Ny << " " << r.Nz << " " << r.Ntheta << " " << r.Nphi << " | " << r.xmin
      << " " << r.xmax << " " << r.ymin << " " << r.ymax << " " << r.zmin << " " << r.zmax << " "
      << r.theta_min << " " << r.theta_max << " " << r.phi_min << " " << r.phi_max << " | " << r.lambda << " "
      << r.f << "}";
}

namespace {

// Non-finite values probe the checks and comparisons; nan compares unequal to everything,
// including itself.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

using edit = void (*)(vantrel_parameters&);

// set_default fills the example values that SetDefaultStoresTheExampleValues asserts one by one.
vantrel_parameters default_record() {
  vantrel_parameters r;
  r.set_default();
  return r;
}

// The default record's values, written as a parameter file with `separator`
// between the numbers.
std::string default_numbers(const std::string& separator) {
  // Parameter-file order: lambda, f, the five counts Nx to Nphi, then the x, y and z bounds and
  // the theta and phi ranges. The two angles are written with six significant digits, as save
  // writes them.
  const char* numbers[] = {"0.8",  "1000", "31", "31", "61", "21",     "41", "-1.5",   "1.5",
                           "-1.5", "1.5",  "-3", "3",  "0",  "1.0472", "0",  "6.28319"};
  std::string text;
  // The separator follows every number, the last included, so "\n" gives seventeen lines each
  // ended by a newline, exactly the text save writes.
  for (const char* n : numbers) text += std::string(n) + separator;
  return text;
}

// What loading default_numbers() gives: the values as written, six digits.
vantrel_parameters default_record_as_read() {
  // set_default stores theta_max and phi_max at full precision; reading 1.0472 and 6.28319 gives
  // different doubles, so only these two fields are replaced.
  vantrel_parameters r = default_record();
  r.theta_max = 1.0472;
  r.phi_max = 6.28319;
  return r;
}

// result is test()'s return: 1 when every check passes, 0 at the first failing check.
struct test_run {
  int result;
  std::string err;
};

// Takes the record by value so the caller's record cannot change, and captures standard error
// because test writes its message there.
test_run run_test(vantrel_parameters r) {
  testing::internal::CaptureStderr();
  const int result = r.test();
  return {result, testing::internal::GetCapturedStderr()};
}

// Also returned by run_save, which reports in the same form.
struct load_run {
  int result;
  std::string err;
};

// The record is taken by reference so the caller can check whether a failed load changed it.
load_run run_load(vantrel_parameters& r, const std::string& name) {
  testing::internal::CaptureStderr();
  const int result = r.load(name);
  return {result, testing::internal::GetCapturedStderr()};
}

load_run run_save(vantrel_parameters& r, const std::string& name) {
  testing::internal::CaptureStderr();
  const int result = r.save(name);
  return {result, testing::internal::GetCapturedStderr()};
}

// With "theta_" the axis name gives "theta_max must be greater than theta_min".
std::string range_message(const std::string& axis) {
  return "error: " + axis + "max must be greater than " + axis + "min!\n";
}

std::string count_message(const std::string& count) {
  return "error: " + count + " must be an odd number and greater than 0!\n";
}

// signbit is checked because EXPECT_EQ alone cannot tell -0.0 from 0.0.
TEST(ParametersRecord, DefaultConstructorZeroesEveryField) {
  const vantrel_parameters r;
  for (int count : {r.Nx, r.Ny, r.Nz, r.Ntheta, r.Nphi}) EXPECT_EQ(count, 0);
  for (double value : {r.xmin, r.xmax, r.ymin, r.ymax, r.zmin, r.zmax, r.theta_min, r.theta_max, r.phi_min,
                       r.phi_max, r.lambda, r.f}) {
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(std::signbit(value));
  }
}

TEST(ParametersRecord, SetDefaultStoresTheExampleValues) {
  const vantrel_parameters r = default_record();
  EXPECT_EQ(r.Nx, 31);
  EXPECT_EQ(r.Ny, 31);
  EXPECT_EQ(r.Nz, 61);
  EXPECT_EQ(r.Ntheta, 21);
  EXPECT_EQ(r.Nphi, 41);
  EXPECT_EQ(r.xmin, -1.5);
  EXPECT_EQ(r.xmax, 1.5);
  EXPECT_EQ(r.ymin, -1.5);
  EXPECT_EQ(r.ymax, 1.5);
  EXPECT_EQ(r.zmin, -3.0);
  EXPECT_EQ(r.zmax, 3.0);
  EXPECT_EQ(r.theta_min, 0.0);
  EXPECT_EQ(r.theta_max, M_PI / 3.0);
  EXPECT_EQ(r.phi_min, 0.0);
  EXPECT_EQ(r.phi_max, 2.0 * M_PI);
  EXPECT_EQ(r.lambda, 0.8);
  EXPECT_EQ(r.f, 1000.0);
}

// Each case edits a fresh default record and states the expected result and the full text on
// standard error, empty when the record passes.
struct validation_case {
  const char* name;
  edit change;  // applied to the default record
  int result;
  std::string err;
};

// The cases fix the order of the checks: x, y and z ranges, theta and phi ranges, f, lambda, then
// Nx, Ny, Nz, Ntheta, Nphi; only the first failure is reported. A nan or infinite bound, a nan f,
// an infinite lambda and theta_max of 4.0 all pass, while -0.0 fails for f and lambda.
TEST(ParametersTest, ReportsOnlyTheFirstFailingCheck) {
  const validation_case cases[] = {
      {"default values", [](vantrel_parameters&) {}, 1, ""},
      {"xmax == xmin", [](vantrel_parameters& r) { r.xmin = r.xmax = 1.0; }, 0, range_message("x")},
      {"xmax NaN", [](vantrel_parameters& r) { r.xmax = nan; }, 1, ""},
      {"xmax NaN, ymax < ymin",
       [](vantrel_parameters& r) {
         // A nan xmax is not flagged by the x check, so the y failure (ymax -2 below ymin -1.5) is
         // the first one reported.
         r.xmax = nan;
         r.ymax = -2.0;
       },
       0, range_message("y")},
      {"ymax == ymin", [](vantrel_parameters& r) { r.ymax = r.ymin; }, 0, range_message("y")},
      {"zmax < zmin", [](vantrel_parameters& r) { r.zmax = -4.0; }, 0, range_message("z")},
      {"theta_max == theta_min", [](vantrel_parameters& r) { r.theta_max = 0.0; }, 0,
       range_message("theta_")},
      {"phi_max < phi_min", [](vantrel_parameters& r) { r.phi_max = -1.0; }, 0, range_message("phi_")},
      {"theta_max beyond pi/2", [](vantrel_parameters& r) { r.theta_max = 4.0; }, 1, ""},
      {"infinite bound", [](vantrel_parameters& r) { r.zmax = inf; }, 1, ""},
      {"f and lambda 0", [](vantrel_parameters& r) { r.f = r.lambda = 0.0; }, 0,
       "error: f must be greater than 0!\n"},
      {"f -0.0", [](vantrel_parameters& r) { r.f = -0.0; }, 0, "error: f must be greater than 0!\n"},
      {"f NaN", [](vantrel_parameters& r) { r.f = nan; }, 1, ""},
      {"lambda -0.0", [](vantrel_parameters& r) { r.lambda = -0.0; }, 0,
       "error: lambda must be greater than 0!\n"},
      {"lambda infinite", [](vantrel_parameters& r) { r.lambda = inf; }, 1, ""},
      {"Nx 1", [](vantrel_parameters& r) { r.Nx = 1; }, 1, ""},
      {"Nx 0", [](vantrel_parameters& r) { r.Nx = 0; }, 0, count_message("Nx")},
      {"Nx -1", [](vantrel_parameters& r) { r.Nx = -1; }, 0, count_message("Nx")},
      {"Nx 2", [](vantrel_parameters& r) { r.Nx = 2; }, 0, count_message("Nx")},
      {"Nx 2, Nphi 4",
       [](vantrel_parameters& r) {
         // Both counts are even; Nx is checked before Nphi, so only the Nx message appears.
         r.Nx = 2;
         r.Nphi = 4;
       },
       0, count_message("Nx")},
      {"Ny 2", [](vantrel_parameters& r) { r.Ny = 2; }, 0, count_message("Ny")},
      {"Nz -3", [](vantrel_parameters& r) { r.Nz = -3; }, 0, count_message("Nz")},
      {"Ntheta 0", [](vantrel_parameters& r) { r.Ntheta = 0; }, 0, count_message("Ntheta")},
      {"Nphi 4", [](vantrel_parameters& r) { r.Nphi = 4; }, 0, count_message("Nphi")},
      {"xmax == xmin, Nx 2, f 0",
       [](vantrel_parameters& r) {
         // Three failures at once; the x range comes before f and the counts.
         r.xmax = r.xmin;
         r.Nx = 2;
         r.f = 0.0;
       },
       0, range_message("x")},
  };
  // A new default record per case, so one case's edit cannot leak into the next.
  for (const validation_case& c : cases) {
    SCOPED_TRACE(c.name);
    vantrel_parameters r = default_record();
    c.change(r);
    const test_run run = run_test(r);
    EXPECT_EQ(run.result, c.result);
    EXPECT_EQ(run.err, c.err);
  }
}

// All fields are zero, so xmax equals xmin and the very first check fails.
TEST(ParametersTest, DefaultConstructedRecordFailsAtTheFirstCheck) {
  const test_run run = run_test(vantrel_parameters());
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, range_message("x"));
}

// Nx of 2 makes test fail and write its message, which is captured and dropped; the record is then
// compared with its earlier copy to show test changes no field.
TEST(ParametersTest, LeavesTheRecordUnchanged) {
  vantrel_parameters r = default_record();
  r.Nx = 2;
  const vantrel_parameters before = r;
  testing::internal::CaptureStderr();
  r.test();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(r, before);
}

// A pointer to member lets one loop edit each double field by name.
struct real_member {
  const char* name;
  double vantrel_parameters::*field;
};

// All twelve double fields of the record.
const real_member real_members[] = {
    {"xmin", &vantrel_parameters::xmin},           {"xmax", &vantrel_parameters::xmax},
    {"ymin", &vantrel_parameters::ymin},           {"ymax", &vantrel_parameters::ymax},
    {"zmin", &vantrel_parameters::zmin},           {"zmax", &vantrel_parameters::zmax},
    {"theta_min", &vantrel_parameters::theta_min}, {"theta_max", &vantrel_parameters::theta_max},
    {"phi_min", &vantrel_parameters::phi_min},     {"phi_max", &vantrel_parameters::phi_max},
    {"lambda", &vantrel_parameters::lambda},       {"f", &vantrel_parameters::f},
};

struct count_member {
  const char* name;
  int vantrel_parameters::*field;
};

// All five count fields.
const count_member count_members[] = {
    {"Nx", &vantrel_parameters::Nx},     {"Ny", &vantrel_parameters::Ny},
    {"Nz", &vantrel_parameters::Nz},     {"Ntheta", &vantrel_parameters::Ntheta},
    {"Nphi", &vantrel_parameters::Nphi},
};

// Changing one field at a time (counts by 2, doubles by 0.5) shows that a difference in any field
// makes the records unequal.
TEST(ParametersComparison, EveryFieldTakesPart) {
  const vantrel_parameters a = default_record();
  EXPECT_TRUE(a == default_record());
  EXPECT_FALSE(a != default_record());
  for (const count_member& m : count_members) {
    SCOPED_TRACE(m.name);
    vantrel_parameters b = a;
    b.*m.field += 2;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
  }
  for (const real_member& m : real_members) {
    SCOPED_TRACE(m.name);
    vantrel_parameters b = a;
    b.*m.field += 0.5;
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a != b);
  }
}

// The comparison goes field by field with floating-point equality, so a nan makes the record
// unequal even to itself, as the last check shows.
TEST(ParametersComparison, NaNMakesARecordUnequalToItsCopy) {
  for (const real_member& m : real_members) {
    SCOPED_TRACE(m.name);
    vantrel_parameters a = default_record();
    a.*m.field = nan;
    const vantrel_parameters copy = a;
    EXPECT_FALSE(a == copy);
    EXPECT_TRUE(a != copy);
    EXPECT_FALSE(a == a);
  }
}

// Every field of a default-constructed record is +0.0; one -0.0 field still compares equal, since
// -0.0 == 0.0.
TEST(ParametersComparison, SignedZerosCompareEqual) {
  for (const real_member& m : real_members) {
    SCOPED_TRACE(m.name);
    vantrel_parameters a;
    vantrel_parameters b;
    b.*m.field = -0.0;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
  }
}

TEST(ParametersAssignment, CopiesAllFieldsAndReturnsTheTarget) {
  const vantrel_parameters source = default_record();
  vantrel_parameters target;
  // The assignment's result must be a reference to the target itself.
  vantrel_parameters& result = (target = source);
  EXPECT_EQ(&result, &target);
  EXPECT_EQ(target, source);
}

// xmin holds nan, so the record cannot be compared whole until it is restored; its nan is checked
// alone first.
TEST(ParametersAssignment, SelfAssignmentLeavesTheRecordUnchanged) {
  vantrel_parameters r = default_record();
  r.xmin = nan;
  vantrel_parameters& alias = r;
  vantrel_parameters& result = (r = alias);
  EXPECT_EQ(&result, &r);
  EXPECT_TRUE(std::isnan(r.xmin));
  r.xmin = -1.5;
  EXPECT_EQ(r, default_record());
}

// print writes only to standard output; the numbers appear in default stream format, six
// significant digits, so pi/3 shows as 1.0472.
TEST(ParametersPrint, WritesTheBlockOfTheDefaultRecord) {
  vantrel_parameters r = default_record();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  r.print();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out,
            "Parameters:\n"
            "***********\n"
            "lambda       = 0.8 \xB5m\n"
            "focal length = 1000 \xB5m\n"
            "Nx     = 31\txmin      = -1.5 \xB5m\txmax      = 1.5 \xB5m\n"
            "Ny     = 31\tymin      = -1.5 \xB5m\tymax      = 1.5 \xB5m\n"
            "Nz     = 61\tzmin      = -3 \xB5m\tzmax      = 3 \xB5m\n"
            "Ntheta = 21\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\n"
            "Nphi   = 41\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\n"
            "\n");
  EXPECT_EQ(err, "");
}

// Save returns 1, writes nothing to standard error, and the file is exactly seventeen
// newline-ended lines in file order.
TEST(ParametersSave, WritesSeventeenLinesInFileOrder) {
  temp_dir dir;
  vantrel_parameters r = default_record();
  const load_run run = run_save(r, dir / "p.txt");
  EXPECT_EQ(run.result, 1);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(read_file(dir / "p.txt"), default_numbers("\n"));
}

// Default stream formatting writes 1e-7 as 1e-07 and 123456789 with six digits as 1.23457e+08;
// only the first two lines, lambda and f, are compared.
TEST(ParametersSave, WritesSmallValuesInExponentNotation) {
  temp_dir dir;
  vantrel_parameters r = default_record();
  r.lambda = 1e-7;
  r.f = 123456789.0;
  ASSERT_EQ(run_save(r, dir / "p.txt").result, 1);
  const std::string expected = "1e-07\n1.23457e+08\n";
  EXPECT_EQ(read_file(dir / "p.txt").substr(0, expected.size()), expected);
}

// The old file is longer than the new text, so an exact match shows none of its bytes are left
// behind.
TEST(ParametersSave, TruncatesALongerExistingFile) {
  temp_dir dir;
  write_file(dir / "p.txt", std::string(4000, 'x') + "\n");
  vantrel_parameters r = default_record();
  EXPECT_EQ(run_save(r, dir / "p.txt").result, 1);
  EXPECT_EQ(read_file(dir / "p.txt"), default_numbers("\n"));
}

// The directory does not exist, so the file cannot be written; save returns 0 and leaves no file.
TEST(ParametersSave, ReportsAMissingDirectory) {
  temp_dir dir;
  const std::string name = dir / "missing/p.txt";
  vantrel_parameters r = default_record();
  const load_run run = run_save(r, name);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "File error: Unable to write file " + name + "!\n");
  EXPECT_FALSE(file_exists(name));
}

// /dev/full opens but refuses every write, so the failure is seen only after opening.
TEST(ParametersSave, ReportsAWriteThatFailsAfterOpening) {
  if (!file_exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
  vantrel_parameters r = default_record();
  const load_run run = run_save(r, "/dev/full");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "File error: Unable to write file /dev/full!\n");
}

// Only p.txt remains in the directory, so save leaves no other file behind after replacing one.
TEST(ParametersSave, ReplacesAnExistingFileWithoutLeavingOtherFiles) {
  temp_dir dir;
  write_file(dir / "p.txt", "an earlier record\n");
  vantrel_parameters r = default_record();
  EXPECT_EQ(run_save(r, dir / "p.txt").result, 1);
  EXPECT_EQ(read_file(dir / "p.txt"), default_numbers("\n"));
  EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"p.txt"});
}

// A directory under the file's name cannot be written; it must survive untouched and nothing else
// may appear.
TEST(ParametersSave, ReportsADirectoryInPlaceOfTheFile) {
  temp_dir dir;
  std::filesystem::create_directory(dir / "p.txt");
  vantrel_parameters r = default_record();
  const load_run run = run_save(r, dir / "p.txt");
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "File error: Unable to write file " + (dir / "p.txt") + "!\n");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "p.txt"));
  EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"p.txt"});
}

// Saves under a file size limit of 20 bytes, so that the write fails on the
// way as on a full disk; the exit status is save's result. (The limit also
// cuts the captured message short, so only the status is checked here.)
[[noreturn]] void save_beyond_a_size_limit(const std::string& name) {
  // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the
  // process.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // Twenty bytes is less than the seventeen lines of the default record, so the write fails
  // partway through.
  limit.rlim_cur = limit.rlim_max = 20;
  setrlimit(RLIMIT_FSIZE, &limit);
  vantrel_parameters r = default_record();
  // Exits with save's return value, so status 0 means save reported the failure.
  std::exit(r.save(name));
}

// After the save fails halfway, p.txt still holds its earlier text and no other file is left
// beside it.
TEST(ParametersSaveDeathTest, AWriteThatFailsHalfwayLeavesThePreviousFile) {
  temp_dir dir;
  write_file(dir / "p.txt", "an earlier record\n");
  EXPECT_EXIT(save_beyond_a_size_limit(dir / "p.txt"), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_file(dir / "p.txt"), "an earlier record\n");
  EXPECT_EQ(test_support::list_dir(dir.path()), std::vector<std::string>{"p.txt"});
}

// Spaces, tabs, blank lines and a missing final newline all load the same record, and words after
// the seventeenth value are never read.
TEST(ParametersLoad, ReadsAnyWhitespaceLayout) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"one line", default_numbers(" ") + "\n"},
      {"one per line", default_numbers("\n")},
      {"tabs, no final line end", "\t\t" + default_numbers(" \t \n\n")},
      {"text after the 17th value", default_numbers(" ") + "not read 1 2 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    write_file(dir / "p.txt", c.text);
    vantrel_parameters r;
    const load_run run = run_load(r, dir / "p.txt");
    EXPECT_EQ(run.result, 1);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(r, default_record_as_read());
  }
}

// Saving rounds the angles to six digits, so the loaded record differs from the saved one yet
// equals default_record_as_read.
TEST(ParametersLoad, SavedDefaultRecordComesBackRoundedToSixDigits) {
  temp_dir dir;
  vantrel_parameters saved = default_record();
  ASSERT_EQ(run_save(saved, dir / "p.txt").result, 1);
  vantrel_parameters loaded;
  ASSERT_EQ(run_load(loaded, dir / "p.txt").result, 1);
  EXPECT_FALSE(loaded == saved);
  EXPECT_EQ(loaded.theta_max, 1.0472);
  EXPECT_EQ(loaded.phi_max, 6.28319);
  EXPECT_EQ(loaded, default_record_as_read());
}

// Each text fails before seventeen values are read: too few values, a word, a count written as a
// decimal, with an exponent, too large for an int or as inf, a unit glued on, or a comma decimal
// mark.
TEST(ParametersLoad, RejectsShortOrMalformedFilesAndKeepsTheRecord) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"three values", "0.8 1000 31\n"},
      {"sixteen values", "0.8 1000 31 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0\n"},
      {"a word", "0.8 1000 31 31 61 21 41 -1.5 abc -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"count 31.0 before a count", "0.8 1000 31.0 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"count 31.0 before a bound", "0.8 1000 31 31 61 21 41.0 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"count with exponent", "0.8 1000 3e1 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"count too large for int",
       "0.8 1000 99999999999 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"inf as a count", "0.8 1000 inf 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"number glued to text", "0.8 1000um 31 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
      {"comma as decimal mark", "0,8 1000 31 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    temp_dir dir;
    const std::string name = dir / "p.txt";
    write_file(name, c.text);
    vantrel_parameters r = default_record();
    // Nx is set to 7 so the record matches neither the default nor the zeroed record, showing that
    // a failed load assigns no field, not even those read before the failure.
    r.Nx = 7;
    const vantrel_parameters before = r;
    const load_run run = run_load(r, name);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "File error: Unable to read 17 parameters from file " + name + "!\n");
    EXPECT_EQ(r, before);
  }
}

// A file that cannot be opened gets its own message, distinct from the one for a short or
// malformed file.
TEST(ParametersLoad, ReportsAMissingFileAndKeepsTheRecord) {
  temp_dir dir;
  const std::string name = dir / "absent.txt";
  vantrel_parameters r = default_record();
  const load_run run = run_load(r, name);
  EXPECT_EQ(run.result, 0);
  EXPECT_EQ(run.err, "File error: Unable to read file " + name + "!\n");
  EXPECT_EQ(r, default_record());
}

// Each token stands ninth, as xmax; -0 compares equal to 0.0 as well, so its sign is not checked
// here.
TEST(ParametersLoad, AcceptsEveryFormOfDoubleExtractionForRealFields) {
  const struct {
    const char* token;
    double value;
  } cases[] = {
      {"1e-07", 1e-7}, {"+2.5E+2", 250.0}, {"31.", 31.0}, {".5", 0.5}, {"-0", -0.0}, {"1E3", 1000.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    temp_dir dir;
    write_file(dir / "p.txt", "0.8 1000 31 31 61 21 41 -1.5 " + std::string(c.token) +
                                  " -1.5 1.5 -3 3 0 1.0472 0 6.28319\n");
    vantrel_parameters r;
    ASSERT_EQ(run_load(r, dir / "p.txt").result, 1);
    EXPECT_EQ(r.xmax, c.value);
  }
}

// The default record's numbers with `word` in place of the number at
// `position` (1 to 17, parameter-file order).
std::string default_numbers_with(int position, const std::string& word) {
  // Splits the default numbers on whitespace and rebuilds them with spaces; e.g. position 1 with
  // "0.8e" gives "0.8e 1000 31 ...".
  std::istringstream numbers(default_numbers(" "));
  std::string text, number;
  for (int p = 1; numbers >> number; ++p) text += (p == position ? word : number) + " ";
  return text + "\n";
}

// Double extraction reads none of the texts the stream writes for non-finite
// values, so a file holding one fails to load wherever it stands.
TEST(ParametersLoad, RejectsNonFiniteWordsInEveryPlace) {
  // Positions cover lambda and f, the first and last count, several bounds, phi_min and the last
  // value, phi_max.
  const char* words[] = {"nan", "NaN",  "-nan",      "+NAN",     "inf",
                         "INF", "-inf", "+Infinity", "infinity", "-INFINITY"};
  const int positions[] = {1, 2, 3, 7, 8, 9, 13, 16, 17};
  for (const char* word : words) {
    for (int position : positions) {
      temp_dir dir;
      const std::string name = dir / "p.txt";
      const std::string text = default_numbers_with(position, word);
      write_file(name, text);
      vantrel_parameters r = default_record();
      r.Nx = 7;
      const vantrel_parameters before = r;
      const load_run run = run_load(r, name);
      EXPECT_EQ(run.result, 0) << "file \"" << text << "\"";
      EXPECT_EQ(run.err, "File error: Unable to read 17 parameters from file " + name + "!\n")
          << "file \"" << text << "\"";
      EXPECT_EQ(r, before) << "file \"" << text << "\"";
    }
  }
}

// Only the seventeenth number is read by extraction alone: text stuck to it
// is never read, while text stuck to any earlier number fails the load.
TEST(ParametersLoad, TextAfterTheSeventeenthNumberIsNeverRead) {
  // Extraction of the last value stops where a number ends: "6.28319e1x" reads the exponent and
  // gives 62.8319, while "6.28319e" and a word at the start read nothing.
  const struct {
    std::string last;  // the seventeenth word of the file
    int result;
    double phi_max;  // after a successful load
  } cases[] = {
      {"6.28319trailing", 1, 6.28319},
      {"6.28319,0", 1, 6.28319},
      {"6.28319-1", 1, 6.28319},
      {"6.28319.5", 1, 6.28319},
      {"6.28319nan", 1, 6.28319},
      {"6.28319e1x", 1, 62.8319},
      {"6.28319e", 0, 0},
      {"nan6.28319", 0, 0},
      {"x6.28319", 0, 0},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    const std::string name = dir / "p.txt";
    write_file(name, default_numbers_with(17, c.last));
    vantrel_parameters r;
    const load_run run = run_load(r, name);
    EXPECT_EQ(run.result, c.result) << "last word \"" << c.last << "\"";
    if (c.result == 0) {
      EXPECT_EQ(run.err, "File error: Unable to read 17 parameters from file " + name + "!\n")
          << "last word \"" << c.last << "\"";
      // A failed load leaves the zeroed record untouched.
      EXPECT_EQ(r, vantrel_parameters()) << "last word \"" << c.last << "\"";
      continue;
    }
    EXPECT_EQ(run.err, "") << "last word \"" << c.last << "\"";
    vantrel_parameters expected = default_record_as_read();
    expected.phi_max = c.phi_max;
    EXPECT_EQ(r, expected) << "last word \"" << c.last << "\"";
  }
}

// Unlike the seventeenth, each of these numbers has text stuck to it, including "41.0" for the
// count Nphi, so the whole load fails and the default record stays.
TEST(ParametersLoad, TextStuckToAnEarlierNumberFailsTheLoad) {
  const struct {
    int position;
    std::string word;
  } cases[] = {
      {16, "0trailing"}, {16, "0,5"}, {15, "1.0472rad"}, {8, "-1.5um"},
      {7, "41.0"},       {1, "0.8e"}, {2, "1000nan"},
  };
  for (const auto& c : cases) {
    temp_dir dir;
    const std::string name = dir / "p.txt";
    const std::string text = default_numbers_with(c.position, c.word);
    write_file(name, text);
    vantrel_parameters r = default_record();
    const load_run run = run_load(r, name);
    EXPECT_EQ(run.result, 0) << "file \"" << text << "\"";
    EXPECT_EQ(run.err, "File error: Unable to read 17 parameters from file " + name + "!\n")
        << "file \"" << text << "\"";
    EXPECT_EQ(r, default_record()) << "file \"" << text << "\"";
  }
}

// save writes what the stream writes for non-finite values (a record can hold
// them without being loaded, as the CARS program's derived record can); such
// a file does not load again.
TEST(ParametersLoad, SavedNonFiniteValuesDoNotLoadBack) {
  // Each line is what the stream writes for the value; -nan applies unary minus to a quiet NaN.
  const struct {
    const char* label;
    double vantrel_parameters::*field;
    double value;
    std::string line;  // as save writes the value
  } cases[] = {
      {"lambda inf", &vantrel_parameters::lambda, inf, "inf"},
      {"xmin -inf", &vantrel_parameters::xmin, -inf, "-inf"},
      {"f nan", &vantrel_parameters::f, nan, "nan"},
      {"theta_min -nan", &vantrel_parameters::theta_min, -nan, "-nan"},
      {"phi_max inf", &vantrel_parameters::phi_max, inf, "inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir dir;
    const std::string name = dir / "p.txt";
    vantrel_parameters saved = default_record_as_read();
    saved.*c.field = c.value;
    ASSERT_EQ(run_save(saved, name).result, 1);
    const std::string text = read_file(name);
    // A newline is put before the text so the value can match on the first line too.
    EXPECT_NE(("\n" + text).find("\n" + c.line + "\n"), std::string::npos) << text;

    // Loading starts from the default record, so equality afterwards shows the failed load changed
    // nothing.
    vantrel_parameters loaded = default_record();
    const load_run run = run_load(loaded, name);
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.err, "File error: Unable to read 17 parameters from file " + name + "!\n");
    EXPECT_EQ(loaded, default_record());
  }
}

// The constructor loads the file, writing nothing to standard error on success.
TEST(ParametersConstructor, ReadsAParameterFile) {
  temp_dir dir;
  write_file(dir / "p.txt", default_numbers("\n"));
  testing::internal::CaptureStderr();
  const vantrel_parameters r(dir / "p.txt");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(r, default_record_as_read());
}

// When the file is missing or short, the constructor writes load's message to standard error,
// nothing to standard output, and leaves every field zero.
TEST(ParametersConstructor, ZeroesEveryFieldWhenLoadFails) {
  temp_dir dir;
  write_file(dir / "short.txt", "0.8 1000 31\n");
  const struct {
    std::string name;
    std::string err;
  } cases[] = {
      {dir / "absent.txt", "File error: Unable to read file " + (dir / "absent.txt") + "!\n"},
      {dir / "short.txt",
       "File error: Unable to read 17 parameters from file " + (dir / "short.txt") + "!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const vantrel_parameters r(c.name);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(r, vantrel_parameters());
  }
}

}  // namespace
