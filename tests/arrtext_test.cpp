// The array file converter run as a user runs it: the built binary in a
// temporary directory, with exact output, exit status and written files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

using test_support::list_dir;
using test_support::read_file;
using test_support::run_program;
using test_support::temp_dir;
using test_support::write_file;

const std::string usage_line = "Format: arrtext <filename.bar> <dimensions> <isComplex (y/n)>\n";
const std::string rank_message = "Input error: Second input should be between 1 and 11 (inclusive)!\n";
const std::string flag_message =
    "Input error: Third input should be y or n indicating whether the matrix is complex or not!\n";

// Array file texts written by hand: extents line, brackets, nine-character fields.
const std::string real_axis = "3\n [         0       0.5         1  ]";
const std::string complex_2x3 =
    "2 x 3\n[     (1,0)     (2,0)     (3,0) \n      (4,0)     (5,0)     (6,0) ]\n";
const std::string complex_2x1x2 = "2 x 1 x 2\n[    (1,-1)   (2,0.5) (3,1e-07)    (-4,2) ]\n";

std::string join(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& x : v) s += "[" + x + "]";
  return s;
}

std::string stored(const std::vector<std::string>& paths) {
  std::string s;
  for (const std::string& p : paths) s += "Stored: " + p + "\n";
  return s;
}

class arrtext_run : public ::testing::Test {
 protected:
  test_support::program_result run(const std::vector<std::string>& args) {
    return run_program(test_support::bin_path("arrtext"), args, dir.path());
  }
  temp_dir dir;
};

TEST_F(arrtext_run, wrong_argument_count_prints_usage) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"E.bar"}, {"E.bar", "1"}, {"E.bar", "1", "n", "extra"}};
  for (const auto& args : cases) {
    const auto r = run(args);
    EXPECT_EQ(r.out, usage_line) << "args " << join(args);
    EXPECT_EQ(r.err, "") << "args " << join(args);
    EXPECT_EQ(r.status, 0) << "args " << join(args);
  }
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST_F(arrtext_run, bad_rank_or_flag_is_rejected_before_anything_is_created) {
  struct Case {
    std::string rank, flag, message;
  };
  const std::vector<Case> cases = {
      {"0", "n", rank_message},   {"12", "n", rank_message},    {"-1", "n", rank_message},
      {"abc", "n", rank_message}, {"", "n", rank_message},      {"0", "Y", rank_message},
      {"1", "Y", flag_message},   {"1", "", flag_message},      {"1", "N", flag_message},
      {"2", "x", flag_message},   {"11", "maybe", flag_message}};
  for (const Case& c : cases) {
    const auto r = run({"E.bar", c.rank, c.flag});
    EXPECT_EQ(r.out, "") << "rank '" << c.rank << "' flag '" << c.flag << "'";
    EXPECT_EQ(r.err, c.message) << "rank '" << c.rank << "' flag '" << c.flag << "'";
    EXPECT_EQ(r.status, 255) << "rank '" << c.rank << "' flag '" << c.flag << "'";
    EXPECT_TRUE(list_dir(dir.path()).empty()) << "rank '" << c.rank << "' flag '" << c.flag << "'";
  }
}

TEST_F(arrtext_run, ranks_4_to_11_only_create_the_target_directory) {
  for (int rank = 4; rank <= 11; ++rank) {
    const std::string sub = "r" + std::to_string(rank) + "/";
    const auto r = run({sub + "missing.bar", std::to_string(rank), "y"});
    EXPECT_EQ(r.out, "") << "rank " << rank;
    EXPECT_EQ(r.err, "") << "rank " << rank;
    EXPECT_EQ(r.status, 0) << "rank " << rank;
    EXPECT_EQ(list_dir(dir / sub), std::vector<std::string>{"data_files"}) << "rank " << rank;
    EXPECT_TRUE(list_dir(dir / (sub + "data_files")).empty()) << "rank " << rank;
  }
}

// How the input file is named on the command line.
enum class input_path { relative, absolute };

// Each case converts one hand-written array file and checks every file written.
struct conversion_case {
  std::string name;  // input file name
  std::string text;  // its contents
  std::string rank, flag;
  std::vector<std::pair<std::string, std::string>> files;  // data_files/ entries and contents, in write order
  std::string folder = "";                                 // where the input stands, "" or ending in '/'
  input_path path = input_path::relative;
};

TEST_F(arrtext_run, conversions_of_ranks_1_to_3) {
  const std::vector<conversion_case> cases = {
      {"x.bar", real_axis, "1", "n", {{"x.dat", "0\t0.5\t1\t"}, {"x.dat.param", "3\n"}}},
      {"E.bar",
       complex_2x3,
       "2",
       "y",
       {{"E_real.dat", "1\t2\t3\t4\t5\t6\t"},
        {"E_real.dat.param", "2\n3\n"},
        {"E_imag.dat", "0\t0\t0\t0\t0\t0\t"},
        {"E_imag.dat.param", "2\n3\n"}},
       "a/b/"},
      // An absolute input path: the files are written beside it and shown by
      // their absolute paths.
      {"x.bar",
       real_axis,
       "1",
       "n",
       {{"x.dat", "0\t0.5\t1\t"}, {"x.dat.param", "3\n"}},
       "",
       input_path::absolute},
      {"x.bar",
       real_axis,
       "1",
       "y",
       {{"x_real.dat", "0\t0.5\t1\t"},
        {"x_real.dat.param", "3\n"},
        {"x_imag.dat", "0\t0\t0\t"},
        {"x_imag.dat.param", "3\n"}}},
      {"x.bar", real_axis, "1", "no", {{"x.dat", "0\t0.5\t1\t"}, {"x.dat.param", "3\n"}}},
      {"g.bar",
       "2\n [    (1,2) (0.707107,-0.707107)  ]",
       "1",
       "yes",
       {{"g_real.dat", "1\t0.707107\t"},
        {"g_real.dat.param", "2\n"},
        {"g_imag.dat", "2\t-0.707107\t"},
        {"g_imag.dat.param", "2\n"}}},
      {"E.bar", complex_2x3, "2x", "n", {{"E.dat", "1\t2\t3\t4\t5\t6\t"}, {"E.dat.param", "2\n3\n"}}},
      {"F.bar",
       complex_2x1x2,
       "3",
       "y",
       {{"F_real.dat", "1\t2\t3\t-4\t"},
        {"F_real.dat.param", "2\n1\n2\n"},
        {"F_imag.dat", "-1\t0.5\t1e-07\t2\t"},
        {"F_imag.dat.param", "2\n1\n2\n"}}},
      {"F.bar", complex_2x1x2, "3", "n", {{"F.dat", "1\t2\t3\t-4\t"}, {"F.dat.param", "2\n1\n2\n"}}},
      // Stems: the last four characters go, whatever they are.
      {"E_x.txt", real_axis, "1", "n", {{"E_x.dat", "0\t0.5\t1\t"}, {"E_x.dat.param", "3\n"}}},
      {".bar", real_axis, "1", "n", {{".dat", "0\t0.5\t1\t"}, {".dat.param", "3\n"}}},
      {".bar",
       real_axis,
       "1",
       "y",
       {{"_real.dat", "0\t0.5\t1\t"},
        {"_real.dat.param", "3\n"},
        {"_imag.dat", "0\t0\t0\t"},
        {"_imag.dat.param", "3\n"}}},
      {"ab", real_axis, "1", "n", {{"ab.dat", "0\t0.5\t1\t"}, {"ab.dat.param", "3\n"}}},
      {"abc", real_axis, "1", "n", {{"abc.dat", "0\t0.5\t1\t"}, {"abc.dat.param", "3\n"}}},
      // Empty array: empty value file.
      {"e.bar", "0\n [  ]", "1", "n", {{"e.dat", ""}, {"e.dat.param", "0\n"}}},
      // Numbers in the stream's default format: %g with six significant digits.
      {"v.bar",
       "11\n [ 0.1 0.666667 1000000 1.5e-7 -0.000123456789 -0 3.14159265 123456789 100000 1e-5 0.0001 ]",
       "1",
       "n",
       {{"v.dat",
         "0.1\t0.666667\t1e+06\t1.5e-07\t-0.000123457\t-0\t3.14159\t1.23457e+08\t100000\t1e-05\t0.0001\t"},
        {"v.dat.param", "11\n"}}},
  };
  for (const conversion_case& c : cases) {
    temp_dir run_dir;
    std::filesystem::create_directories(run_dir / c.folder);
    write_file(run_dir / (c.folder + c.name), c.text);
    const std::string shown_folder = (c.path == input_path::absolute ? run_dir.path() + "/" : "") + c.folder;
    const auto r = run_program(test_support::bin_path("arrtext"), {shown_folder + c.name, c.rank, c.flag},
                               run_dir.path());
    const std::string label = shown_folder + c.name + " rank " + c.rank + " flag " + c.flag;
    const std::string output_folder = run_dir / (c.folder + "data_files/");
    std::string expected_out;
    std::vector<std::string> expected_names;
    for (const auto& [file, contents] : c.files) {
      expected_out += "Stored: " + shown_folder + "data_files/" + file + "\n";
      expected_names.push_back(file);
      EXPECT_EQ(read_file(output_folder + file), contents) << label << ": " << file;
    }
    std::sort(expected_names.begin(), expected_names.end());
    EXPECT_EQ(r.out, expected_out) << label;
    EXPECT_EQ(r.err, "") << label;
    EXPECT_EQ(r.status, 0) << label;
    EXPECT_EQ(list_dir(output_folder), expected_names) << label;
    std::vector<std::string> beside = {c.name, "data_files"};
    std::sort(beside.begin(), beside.end());
    EXPECT_EQ(list_dir(run_dir / c.folder), beside) << label;
  }
}

TEST_F(arrtext_run, many_values_are_all_written) {
  // Enough values to span many output blocks; integers below 1e6 print as themselves.
  const int n = 200000;
  std::string text = std::to_string(n) + "\n [ ";
  std::string expected;
  for (int i = 0; i < n; ++i) {
    text += std::to_string(i) + " ";
    expected += std::to_string(i) + "\t";
  }
  write_file(dir / "big.bar", text + " ]");
  const auto r = run({"big.bar", "1", "n"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const std::string written = read_file(dir / "data_files/big.dat");
  EXPECT_EQ(written.size(), expected.size());
  EXPECT_TRUE(written == expected) << "value file differs from the " << n << " integers";
}

// What stands at the input's name.
enum class input_entry { text_file, directory, nothing };

// Inputs that cannot be converted: the run ends with its read error, writes
// nothing and leaves the target directory empty.
TEST_F(arrtext_run, invalid_array_files_are_read_errors) {
  struct Case {
    std::string text, rank;
    input_entry entry = input_entry::text_file;
  };
  const std::vector<Case> cases = {
      {"3\n [         0       0.5", "1"},               // ends early
      {"3\n [         0       abc         1  ]", "1"},  // malformed value
      {"2 x 3\n[     (1,0)     (2,0)     (3,0", "2"},   // ends inside a complex value
      {complex_2x1x2, "2"},                             // rank-3 text read as rank 2
      {complex_2x3, "3"},                               // rank-2 text read as rank 3
      {"", "1"},                                        // no extents at all
      {"", "1", input_entry::directory},                // opens as an input file, but reading fails
      {"", "2", input_entry::nothing},
  };
  for (const Case& c : cases) {
    temp_dir run_dir;
    if (c.entry == input_entry::text_file) write_file(run_dir / "E.bar", c.text);
    if (c.entry == input_entry::directory) std::filesystem::create_directory(run_dir / "E.bar");
    const auto r = run_program(test_support::bin_path("arrtext"), {"E.bar", c.rank, "y"}, run_dir.path());
    const std::string label = "text '" + c.text + "' rank " + c.rank;
    const std::string expected_err =
        c.entry == input_entry::nothing
            ? "Read error: Unable to read E.bar!\n"
            : "Read error: File E.bar does not hold a valid array of rank " + c.rank + "!\n";
    EXPECT_EQ(r.out, "") << label;
    EXPECT_EQ(r.err, expected_err) << label;
    EXPECT_EQ(r.status, 255) << label;
    EXPECT_TRUE(list_dir(run_dir / "data_files").empty()) << label;
    const std::vector<std::string> expected_entries = c.entry == input_entry::nothing
                                                          ? std::vector<std::string>{"data_files"}
                                                          : std::vector<std::string>{"E.bar", "data_files"};
    EXPECT_EQ(list_dir(run_dir.path()), expected_entries) << label;
  }
}

// Output files that cannot be written: a directory in the value file's place
// (open fails, even for root) or a link to /dev/full (writing fails).
TEST_F(arrtext_run, unwritable_output_files_are_errors) {
  struct Case {
    std::string blocked;  // data_files/ entry made unwritable
    bool full_device;     // a link to /dev/full instead of a directory
    std::string flag;
    std::string out;  // the files stored before the failure
  };
  const std::vector<Case> cases = {
      {"E.dat", false, "n", ""},
      {"E.dat", true, "n", ""},
      {"E.dat.param", false, "n", stored({"data_files/E.dat"})},
      {"E.dat.param", true, "n", stored({"data_files/E.dat"})},
      {"E_imag.dat", true, "y", stored({"data_files/E_real.dat", "data_files/E_real.dat.param"})},
      {"E_imag.dat.param", false, "y",
       stored({"data_files/E_real.dat", "data_files/E_real.dat.param", "data_files/E_imag.dat"})},
  };
  for (const Case& c : cases) {
    temp_dir run_dir;
    write_file(run_dir / "E.bar", complex_2x3);
    std::filesystem::create_directories(run_dir / "data_files");
    const std::string blocked = run_dir / ("data_files/" + c.blocked);
    if (c.full_device) {
      std::filesystem::create_symlink("/dev/full", blocked);
    } else {
      std::filesystem::create_directory(blocked);
    }
    const auto r = run_program(test_support::bin_path("arrtext"), {"E.bar", "2", c.flag}, run_dir.path());
    const std::string label = c.blocked + (c.full_device ? " -> /dev/full" : " as directory");
    EXPECT_EQ(r.out, c.out) << label;
    EXPECT_EQ(r.err, "File error: Unable to write data_files/" + c.blocked + "!\n") << label;
    EXPECT_EQ(r.status, 255) << label;
  }
}

TEST_F(arrtext_run, target_directory_that_is_a_regular_file) {
  write_file(dir / "x.bar", real_axis);
  write_file(dir / "data_files", "in the way");
  const auto r = run({"x.bar", "1", "n"});
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("directory creation error! - directory: data_files/\n"), std::string::npos) << r.err;
  const std::string write_error = "File error: Unable to write data_files/x.dat!\n";
  ASSERT_GE(r.err.size(), write_error.size()) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - write_error.size()), write_error) << r.err;
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(read_file(dir / "data_files"), "in the way");
}

}  // namespace

// Extents of 2^31 - 1 values announced and values without end from a pipe
// (a FIFO in the run directory): they are gathered until memory runs out
// under the address-space limit, which is a read error of its own.
TEST(arrtext_memory, running_out_of_memory_is_reported_as_such) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "no address-space limit under the address sanitizer";
#endif
  temp_dir dir;
  const std::string script =
      "mkfifo E.bar; { printf '2147483647\\n [ '; yes '(1.5,-2)'; } > E.bar & "
      "ulimit -v 250000; \"$0\" E.bar 1 n";
  const auto r = run_program("/bin/bash", {"-c", script, test_support::bin_path("arrtext")}, dir.path());
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Read error: Not enough memory to read E.bar!\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_TRUE(list_dir(dir / "data_files").empty());
}
