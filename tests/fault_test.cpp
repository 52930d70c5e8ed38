// Every program as a user runs it when something is wrong with its files:
// outputs that cannot be written (a regular file where a directory must be
// made, a full device behind a result file), inputs that are missing,
// unreadable (a directory), truncated, of the wrong rank or extents, or that
// announce huge extents or grids. Each such run ends with its message and
// status 255, prints "Finished!" only for the result directories it completed
// before the fault, and leaves every file that was there before as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "memory_message.hpp"
#include "program_runner.hpp"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// 3 x 1 x 1 focal grid, 3 x 5 pupil.
const std::string tiny_record =
    "0.8 1000 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
// Grids far beyond any memory: 2000000001^3 focal samples wrap a 64-bit count.
const std::string huge_record =
    "0.8 1000 2000000001 2000000001 2000000001 3 5 -1 1 0 0.5 0 0.5 0 1.0472 0 6.28319\n";
const std::string large_record = "0.8 1000 20001 20001 20001 2001 2001 -1 1 0 0.5 0 0.5 0 1.0472 0 6.28319\n";
const std::string tiny_focus = "3 x 1 x 1\n[     (1,0)     (0,0)     (0,0) ]\n";
const std::string stored = "successive/focus1_lambda_0.8/";
const std::string huge_extents = "2000000000 x 2000000000 x 2000000000\n[     (1,0) ]\n";
const std::string three_columns =
    "should contain three columns of data corresponding to theta, amplitude and phase of "
    "G(theta) respectively! Exiting!";
const std::string no_memory = "Input error: Not enough memory for the arrays of this parameter record!\n";

// The inputs every case starts from: a parameter record, a g_of_theta table
// covering theta 0 to pi/3, a stored focal field and an array file for arrtext.
void write_inputs(const temp_dir& dir) {
  write_file(dir / "p.dat", tiny_record);
  write_file(dir / "g.txt", "0 1 0\n1.1 0.5 0\n");
  fs::create_directories(dir / stored);
  for (const char* c : {"x", "y", "z"}) write_file(dir / (stored + "E_focus_" + c + ".bar"), tiny_focus);
  write_file(dir / "a.bar", tiny_focus);
  fs::create_directory(dir / "adir");
}

// Content of every regular file below the directory (symbolic links, such as
// those to /dev/full, are not followed).
std::map<std::string, std::string> regular_files(const std::string& root) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink())
      files[entry.path().string()] = read_file(entry.path());
  }
  return files;
}

// Makes the fault in a directory that holds the inputs of write_inputs.
using arrangement = std::function<void(const temp_dir&)>;

struct fault_case {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  arrangement arrange;
  std::string err;  // standard error, exactly
  int status;
  int finished;  // "Finished!" lines: result directories completed before the fault
};

arrangement nothing() {
  return [](const temp_dir&) {};
}
arrangement file_with(const std::string& name, const std::string& text) {
  return [=](const temp_dir& dir) { write_file(dir / name, text); };
}
arrangement full_device_at(const std::string& name) {
  // Writes to /dev/full fail with "no space left on device" after the file opened.
  return [=](const temp_dir& dir) {
    fs::create_directories(fs::path(dir / name).parent_path());
    fs::create_symlink("/dev/full", dir / name);
  };
}
arrangement removed(const std::string& name) {
  return [=](const temp_dir& dir) { fs::remove(dir / name); };
}
arrangement directory_at(const std::string& name) {
  return [=](const temp_dir& dir) {
    fs::remove(dir / name);
    fs::create_directory(dir / name);
  };
}

int count_of(const std::string& text, const std::string& word) {
  int n = 0;
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
  return n;
}

void run_case(const fault_case& c) {
  SCOPED_TRACE(c.program + ": " + c.label);
  temp_dir dir;
  write_inputs(dir);
  c.arrange(dir);
  const std::map<std::string, std::string> before = regular_files(dir.path());

  const program_result r = run_program(bin_path(c.program), c.args, dir.path());
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(count_of(r.out, "Finished!"), c.finished) << r.out;
  for (const auto& [path, text] : before) EXPECT_EQ(read_file(path), text) << path << " was changed";
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string()[0], '.') << entry.path() << ": a temporary file was left";
}

// A directory that cannot be created because a regular file holds its name,
// as the calculators' save_results report it.
std::string blocked_directory(const std::string& directory) {
  return "directory creation error! - directory: " + directory + "\nFile error: Unable to write file " +
         directory + "simulation_parameters.dat!\n!!!! Unable to write file " + directory + "x.bar\n";
}

// The calculation programs with a parameter file in place of `record`.
struct program_call {
  std::string program;
  std::vector<std::string> args;
};
std::vector<program_call> calculation_programs(const std::string& record) {
  return {{"uniform_focus", {record, "run"}},
          {"phase_step_focus", {record, "amplitude.txt", "phase.txt", "run"}},
          {"apodised_focus", {record, "g.txt", "run"}},
          {"cars_excitation", {record, record, "run_"}},
          {"stored_focus_radiation", {record, "run"}},
          {"focus_radiation_chain", {record, "run"}}};
}

bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  return true;
#endif
#endif
  return false;
}

// Obtainable memory as the kernel reports it (MemAvailable plus SwapFree).
double obtainable_memory_bytes() {
  std::istringstream meminfo(read_file("/proc/meminfo"));
  double total_kib = 0;
  std::string key, unit;
  double kib = 0;
  while (meminfo >> key >> kib >> unit)
    if (key == "MemAvailable:" || key == "SwapFree:") total_kib += kib;
  return total_kib * 1024.0;
}

// The paths of everything below a directory, sorted.
std::vector<std::string> entries_below(const std::string& root) {
  std::vector<std::string> paths;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    paths.push_back(fs::relative(entry.path(), root).string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// A record whose arrays cannot fit is refused, with the memory message and its
// figures, after the record was read and printed, before anything is sized: no calculator's parameter block,
// no new file. `command` runs the program (directly or through a shell) in a directory holding every input
// besides the record.
void expect_refused(const std::string& label, const std::string& record, const program_call& p,
                    const std::function<program_result(const temp_dir&)>& command) {
  SCOPED_TRACE(p.program + ": " + label);
  temp_dir dir;
  write_inputs(dir);
  write_file(dir / "p.dat", record);
  const std::vector<std::string> before = entries_below(dir.path());
  const program_result r = command(dir);
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_TRUE(is_memory_refusal(r.err)) << r.err;
  EXPECT_EQ(count_of(r.out, "Input parameters:"), 0) << r.out;
  EXPECT_EQ(entries_below(dir.path()), before);
}

}  // namespace

TEST(ProgramFaults, ParameterFiles) {
  std::vector<fault_case> cases;
  for (const program_call& p : calculation_programs("p.dat")) {
    std::vector<std::string> args = p.args;
    args[0] = "nothing.dat";
    cases.push_back(
        {"missing", p.program, args, nothing(), "File error: Unable to read file nothing.dat!\n", 255, 0});
    args[0] = "adir";
    cases.push_back({"a directory", p.program, args, nothing(),
                     "File error: Unable to read 17 parameters from file adir!\n", 255, 0});
    cases.push_back({"truncated", p.program, p.args, file_with("p.dat", tiny_record.substr(0, 21)),
                     "File error: Unable to read 17 parameters from file p.dat!\n", 255, 0});
    // The address sanitizer ends a failed allocation itself.
    if (built_with_address_sanitizer()) continue;
    cases.push_back({"grids wrapping a 64-bit count", p.program, p.args, file_with("p.dat", huge_record),
                     no_memory, 255, 0});
    expect_refused("grids beyond memory", large_record, p, [&p](const temp_dir& dir) {
      return run_program(bin_path(p.program), p.args, dir.path());
    });
  }
  // The second record of CARS.
  cases.push_back({"Stokes record missing",
                   "cars_excitation",
                   {"p.dat", "nothing.dat", "run_"},
                   nothing(),
                   "File error: Unable to read file nothing.dat!\n",
                   255,
                   0});
  for (const fault_case& c : cases) run_case(c);
}

// A typo such as Nx = Ny = Nz = 1001 would need about 100 GB (the chain three
// times that); Nx = 2147483647 still more. Each program refuses at once.
TEST(ProgramFaults, RecordsTooLargeForTheMachine) {
  const std::string record_1001 = "0.8 1000 1001 1001 1001 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n";
  const std::string record_wide_x =
      "0.8 1000 2147483647 31 61 21 41 -1.5 1.5 -1.5 1.5 -3 3 0 1.0472 0 6.28319\n";
  // On a machine that could hold them the run would go ahead (for days).
  if (obtainable_memory_bytes() > 90e9) GTEST_SKIP() << "this machine has room for a 1001^3 grid";
  for (const auto& [label, record] :
       {std::pair{"1001^3 grid", record_1001}, {"Nx = 2147483647", record_wide_x}}) {
    for (const program_call& p : calculation_programs("p.dat")) {
      expect_refused(label, record, p, [&p](const temp_dir& dir) {
        return run_program(bin_path(p.program), p.args, dir.path());
      });
    }
  }
}

// nan and inf are no numbers to the parameter reader: with one in its record
// every program ends at once, before it prints or creates anything.
TEST(ProgramFaults, NonFiniteParameterFiles) {
  const struct {
    std::string label, record;
  } records[] = {
      {"nan as xmax", "0.8 1000 3 1 1 5 7 -1 nan -1 1 -1 1 0 1 0 6\n"},
      {"inf as the wavelength", "inf 1000 3 1 1 5 7 -1 1 -1 1 -1 1 0 1 0 6\n"},
      {"-inf as phi_max", "0.8 1000 3 1 1 5 7 -1 1 -1 1 -1 1 0 1 0 -inf\n"},
      {"Infinity as f", "0.8 Infinity 3 1 1 5 7 -1 1 -1 1 -1 1 0 1 0 6\n"},
  };
  for (const auto& record : records) {
    for (const program_call& p : calculation_programs("p.dat")) {
      SCOPED_TRACE(p.program + ": " + record.label);
      temp_dir dir;
      write_inputs(dir);
      write_file(dir / "p.dat", record.record);
      const std::vector<std::string> entries = list_dir(dir.path());
      const program_result r = run_program(bin_path(p.program), p.args, dir.path());
      EXPECT_EQ(r.status, 255);
      EXPECT_EQ(r.err, "File error: Unable to read 17 parameters from file p.dat!\n");
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(list_dir(dir.path()), entries);
    }
  }
}

// Under an address-space limit (ulimit -v) a record that fits the machine but
// not the limit is refused in the same way. Each limit holds the arrays that
// the program sizes before its first calculator, but not all it would need.
TEST(ProgramFaults, RecordsBeyondTheAddressSpaceLimit) {
  // The address sanitizer reserves terabytes of address space for itself.
  if (built_with_address_sanitizer()) GTEST_SKIP() << "no address-space limit under the address sanitizer";
  const std::string record_151 = "0.8 1000 151 151 151 3 5 -1 1 -1 1 -1 1 0 1.0472 0 6.28319\n";
  const std::map<std::string, std::string> limit_kib = {
      {"uniform_focus", "300000"},          {"phase_step_focus", "300000"},
      {"apodised_focus", "300000"},         {"cars_excitation", "600000"},
      {"stored_focus_radiation", "300000"}, {"focus_radiation_chain", "600000"}};
  for (const program_call& p : calculation_programs("p.dat")) {
    const std::string limit = "ulimit -v " + limit_kib.at(p.program);
    std::vector<std::string> args = {"-c", limit + "; exec \"$0\" \"$@\"", bin_path(p.program)};
    args.insert(args.end(), p.args.begin(), p.args.end());
    expect_refused(limit, record_151, p,
                   [&args](const temp_dir& dir) { return run_program("/bin/bash", args, dir.path()); });
  }
}

// The first result directory that each calculation program makes for the
// output name its call in calculation_programs gives.
const std::map<std::string, std::string> first_result_directory = {
    {"uniform_focus", "run_focus_lambda_0.8/"},
    {"phase_step_focus", "run_focus_lambda_0.8/"},
    {"apodised_focus", "run_focus_lambda_0.8/"},
    {"cars_excitation", "run_pump_focus_lambda_0.8/"},
    {"stored_focus_radiation", "run_rad_lambda_0.8/"},
    {"focus_radiation_chain", "run/coarse_focus1_focus_lambda_0.8/"}};

// A regular file at the first part of the first result directory's path: the
// directory itself, or the output folder of the chain.
TEST(ProgramFaults, OutputDirectoryCannotBeCreated) {
  std::vector<fault_case> cases;
  for (const program_call& p : calculation_programs("p.dat")) {
    const std::string directory = first_result_directory.at(p.program);
    const std::string blocked = directory.substr(0, directory.find('/'));
    cases.push_back({"regular file at " + blocked, p.program, p.args, file_with(blocked, "mine"),
                     blocked_directory(directory), 255, 0});
  }
  cases.push_back({"regular file at the output folder",
                   "cars_excitation",
                   {"p.dat", "p.dat", "out/"},
                   file_with("out", "mine"),
                   blocked_directory("out/pump_focus_lambda_0.8/"),
                   255,
                   0});
  cases.push_back({"regular file at data_files",
                   "arrtext",
                   {"a.bar", "3", "y"},
                   file_with("data_files", "mine"),
                   "directory creation error! - directory: data_files/\nFile error: Unable to write "
                   "data_files/a_real.dat!\n",
                   255,
                   0});
  for (const fault_case& c : cases) run_case(c);
}

TEST(ProgramFaults, FullDevice) {
  const std::vector<fault_case> cases = {
      {"first array file",
       "uniform_focus",
       {"p.dat", "run"},
       full_device_at("run_focus_lambda_0.8/x.bar"),
       "!!!! Unable to write file run_focus_lambda_0.8/x.bar\n",
       255,
       0},
      {"last focal component",
       "phase_step_focus",
       {"p.dat", "a", "b", "run"},
       full_device_at("run_focus_lambda_0.8/E_focus_z.bar"),
       "!!!! Unable to write file run_focus_lambda_0.8/E_focus_z.bar\n",
       255,
       0},
      {"angular weights",
       "apodised_focus",
       {"p.dat", "g.txt", "run"},
       full_device_at("run_focus_lambda_0.8/angular_weights.bar"),
       "!!!! Unable to write file run_focus_lambda_0.8/angular_weights.bar\n",
       255,
       0},
      {"Stokes focus, after the pump's",
       "cars_excitation",
       {"p.dat", "p.dat", "run_"},
       full_device_at("run_stokes_focus_lambda_0.8/E_incident_x.bar"),
       "!!!! Unable to write file run_stokes_focus_lambda_0.8/E_incident_x.bar\n",
       255,
       1},
      {"excitation file",
       "cars_excitation",
       {"p.dat", "p.dat", "run_"},
       full_device_at("run_cars_excitation_y.bar"),
       "File error!! Unable to write run_cars_excitation_y.bar\n",
       255,
       2},
      {"refracted field",
       "stored_focus_radiation",
       {"p.dat", "run"},
       full_device_at("run_rad_lambda_0.8/E_refracted_z.bar"),
       "!!!! Unable to write file run_rad_lambda_0.8/E_refracted_z.bar\n",
       255,
       0},
      {"far field, after the first focus",
       "focus_radiation_chain",
       {"p.dat", "run"},
       full_device_at("run/coarse_radiation_rad_lambda_0.8/E_far_y.bar"),
       "!!!! Unable to write file run/coarse_radiation_rad_lambda_0.8/E_far_y.bar\n",
       255,
       1},
      {"second focus",
       "focus_radiation_chain",
       {"p.dat", "run"},
       full_device_at("run/coarse_focus2_focus_lambda_0.8/z.bar"),
       "!!!! Unable to write file run/coarse_focus2_focus_lambda_0.8/z.bar\n",
       255,
       2},
      {"imaginary parts",
       "arrtext",
       {"a.bar", "3", "y"},
       full_device_at("data_files/a_imag.dat"),
       "File error: Unable to write data_files/a_imag.dat!\n",
       255,
       0},
      {"shape file",
       "arrtext",
       {"a.bar", "3", "n"},
       full_device_at("data_files/a.dat.param"),
       "File error: Unable to write data_files/a.dat.param!\n",
       255,
       0},
      // A parameter copy that cannot be written is reported and the run goes
      // on: the record is also in the parameter file the user gave.
      {"parameter copy",
       "uniform_focus",
       {"p.dat", "run"},
       full_device_at("run_focus_lambda_0.8/simulation_parameters.dat"),
       "File error: Unable to write file run_focus_lambda_0.8/simulation_parameters.dat!\n",
       0,
       1},
      {"CARS record",
       "cars_excitation",
       {"p.dat", "p.dat", "run_"},
       full_device_at("run_cars_simulation_parameters.dat"),
       "File error: Unable to write file run_cars_simulation_parameters.dat!\n",
       0,
       2},
  };
  for (const fault_case& c : cases) run_case(c);
}

TEST(ProgramFaults, GOfThetaFile) {
  const std::vector<std::string> args = {"p.dat", "g.txt", "run"};
  const std::vector<fault_case> cases = {
      {"missing", "apodised_focus", args, removed("g.txt"), "File error: Unable to read g.txt!\n", 255, 0},
      // A directory reads as an empty table, which covers no angle.
      {"a directory", "apodised_focus", args, directory_at("g.txt"),
       "Data error! The range of input data in g.txt is not sufficient for interpolation!\n"
       "0 is not within the limits of the input 0\n [  ]Exiting!\n",
       255, 0},
      {"truncated", "apodised_focus", args, file_with("g.txt", "0 1 0\n1.1 0.5"),
       "File error! g.txt" + three_columns, 255, 0},
      {"too narrow", "apodised_focus", args, file_with("g.txt", "0 1 0\n0.5 1 0\n"),
       "Data error! The range of input data in g.txt is not sufficient for interpolation!\n"
       "0.523599 is not within the limits of the input 2\n [         0       0.5  ]Exiting!\n",
       255, 0},
  };
  for (const fault_case& c : cases) run_case(c);
}

TEST(ProgramFaults, ArrayFileToConvert) {
  const std::string invalid = "Read error: File a.bar does not hold a valid array of rank ";
  const std::vector<fault_case> cases = {
      {"missing",
       "arrtext",
       {"nothing.bar", "3", "y"},
       nothing(),
       "Read error: Unable to read nothing.bar!\n",
       255,
       0},
      {"a directory",
       "arrtext",
       {"adir", "3", "y"},
       nothing(),
       "Read error: File adir does not hold a valid array of rank 3!\n",
       255,
       0},
      {"truncated",
       "arrtext",
       {"a.bar", "3", "y"},
       file_with("a.bar", tiny_focus.substr(0, 25)),
       invalid + "3!\n",
       255,
       0},
      {"read as rank 2", "arrtext", {"a.bar", "2", "y"}, nothing(), invalid + "2!\n", 255, 0},
      {"read as rank 1", "arrtext", {"a.bar", "1", "n"}, nothing(), invalid + "1!\n", 255, 0},
      {"huge extents",
       "arrtext",
       {"a.bar", "3", "n"},
       file_with("a.bar", huge_extents),
       invalid + "3!\n",
       255,
       0},
  };
  for (const fault_case& c : cases) run_case(c);
}
