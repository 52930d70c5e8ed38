// uniform_focus as a user runs it: the built binary in a temporary directory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_runner.hpp"
#include "test_fields.hpp"

using namespace test_support;

namespace {

const std::string tiny_parameters_block =
    "Parameters:\n***********\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
    "Nx     = 3\txmin      = -1 \xB5m\txmax      = 1 \xB5m\n"
    "Ny     = 1\tymin      = 0 \xB5m\tymax      = 0.5 \xB5m\n"
    "Nz     = 1\tzmin      = 0 \xB5m\tzmax      = 0.5 \xB5m\n"
    "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\n"
    "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\n\n";

// result_dir is inserted verbatim, so callers pass it with its trailing slash, exactly as the
// program prints it.
std::string success_output(const std::string& result_dir) {
  return tiny_parameters_block + tiny_input_block + "33%\t67%\t100%\tDone\n\nSaving the results to " +
         result_dir + "\nFinished!\n";
}

// Each test gets a fresh temporary directory with p.dat holding tiny_record. run starts the built
// binary with that directory as its working directory, so relative arguments and result paths
// resolve inside it.
class uniform_focus_program : public testing::Test {
 protected:
  void SetUp() override { write_file(dir / "p.dat", tiny_record); }
  program_result run(const std::vector<std::string>& args) { return run_program(program, args, dir.path()); }
  temp_dir dir;
  const std::string program = bin_path("uniform_focus");
};

}  // namespace

// The result directory is the output name plus "_focus_lambda_" and lambda, with a trailing slash.
// For tiny_record, E_incident_x is a 3 x 5 array (Ntheta x Nphi) of (1,0). x.bar holds the three x
// samples from -1 to 1, and phi.bar holds the five phi samples from 0 to phi_max.
TEST_F(uniform_focus_program, complete_run_writes_its_result_directory) {
  const program_result r = run({"p.dat", "run1"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, success_output("run1_focus_lambda_0.8/"));
  EXPECT_EQ(list_dir(dir / "run1_focus_lambda_0.8"), focus_result_files);
  const std::string result = dir / "run1_focus_lambda_0.8/";
  EXPECT_EQ(read_file(result + "E_incident_x.bar"),
            "3 x 5\n[     (1,0)     (1,0)     (1,0)     (1,0)     (1,0) \n"
            "      (1,0)     (1,0)     (1,0)     (1,0)     (1,0) \n"
            "      (1,0)     (1,0)     (1,0)     (1,0)     (1,0) ]\n");
  EXPECT_EQ(read_file(result + "x.bar"), "3\n [        -1         0         1  ]");
  EXPECT_EQ(read_file(result + "phi.bar"), "5\n [         0    1.5708   3.14159   4.71239   6.28319  ]");
  // The 17 record values, one per line, in the order they are read: lambda, f, the five counts,
  // then each min and max pair.
  EXPECT_EQ(read_file(result + "simulation_parameters.dat"),
            "0.8\n1000\n3\n1\n1\n3\n5\n-1\n1\n0\n0.5\n0\n0.5\n0\n1.0472\n0\n6.28319\n");
  // Only the header is compared: the focal field's shape Nx x Ny x Nz is 3 x 1 x 1.
  EXPECT_EQ(read_file(result + "E_focus_x.bar").substr(0, 10), "3 x 1 x 1\n");
}

// Arguments past the second change neither the status nor the output.
TEST_F(uniform_focus_program, extra_arguments_are_ignored) {
  const program_result r = run({"p.dat", "run1", "extra", "more"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success_output("run1_focus_lambda_0.8/"));
}

TEST_F(uniform_focus_program, output_name_with_directories) {
  struct Case {
    std::string name, result_dir;
  };
  // The suffix is appended to the name as given. So "runs/" yields the directory
  // "_focus_lambda_0.8" inside runs, and nested parents such as deep/er are created as needed.
  for (const Case& c : {Case{"runs/a", "runs/a_focus_lambda_0.8/"}, Case{"runs/", "runs/_focus_lambda_0.8/"},
                        Case{"deep/er/b", "deep/er/b_focus_lambda_0.8/"}}) {
    const program_result r = run({"p.dat", c.name});
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out, success_output(c.result_dir)) << c.name;
    EXPECT_EQ(list_dir(dir / c.result_dir), focus_result_files) << c.name;
  }
}

TEST_F(uniform_focus_program, failures_end_with_a_message_and_status_255) {
  struct Case {
    std::string label;
    std::string record;  // written to p.dat when not empty
    std::vector<std::string> args;
    std::string out, err;
  };
  const std::string usage = "Usage: " + program + " <parameters file> <output directory>\n";
  // lambda and f of a good record; each case appends the remaining 15 values.
  const std::string valid_but = "0.8 1000 ";
  const Case cases[] = {
      {"no arguments", "", {}, "", usage},
      {"one argument", "", {"p.dat"}, "", usage},
      {"missing parameter file",
       "",
       {"nothing.dat", "run"},
       "",
       "File error: Unable to read file nothing.dat!\n"},
      {"short parameter file",
       "0.8 1000 31",
       {"p.dat", "run"},
       "",
       "File error: Unable to read 17 parameters from file p.dat!\n"},
      {"even count",
       valid_but + "4 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586",
       {"p.dat", "run"},
       "Parameters:",
       "error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
       "input!\n"},
      {"negative count",
       valid_but + "3 1 -3 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586",
       {"p.dat", "run"},
       "Parameters:",
       "error: Nz must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
       "input!\n"},
  };
  for (const Case& c : cases) {
    // Each case rewrites p.dat, so a bad record from an earlier case never leaks into the next; an
    // empty record restores tiny_record.
    write_file(dir / "p.dat", c.record.empty() ? tiny_record : c.record);
    const program_result r = run(c.args);
    EXPECT_EQ(r.status, 255) << c.label;
    EXPECT_EQ(r.err, c.err) << c.label;
    // Only a prefix of stdout is compared: validation failures first echo "Parameters:", while
    // argument and file errors print nothing. The input summary must never appear, and no result
    // directory may exist.
    EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.label;
    EXPECT_EQ(r.out.find("Input parameters:"), std::string::npos) << c.label;
    EXPECT_FALSE(file_exists(dir / "run_focus_lambda_0.8")) << c.label;
  }
}

TEST_F(uniform_focus_program, unwritable_result_directory_ends_without_finished) {
  // A regular file with the result directory's name makes directory creation fail. Each later
  // write failure is reported in turn, the status is 255, and the file is left unchanged.
  write_file(dir / "run_focus_lambda_0.8", "not a directory");
  const program_result r = run({"p.dat", "run"});
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "directory creation error! - directory: run_focus_lambda_0.8/\n"
            "File error: Unable to write file run_focus_lambda_0.8/simulation_parameters.dat!\n"
            "!!!! Unable to write file run_focus_lambda_0.8/x.bar\n");
  EXPECT_EQ(r.out.find("Finished!"), std::string::npos);
  EXPECT_EQ(read_file(dir / "run_focus_lambda_0.8"), "not a directory");
}
