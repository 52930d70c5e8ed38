// The programs' result files as a user meets them after a rerun that was
// interrupted, two runs into one name at once, or a write that failed: every
// file in a result directory is the previous run's whole file or the new
// run's whole file, and no temporary file is left where a listing shows it.
// Names that cannot be written (a read-only file, a directory) keep their
// messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "background_program.hpp"
#include "program_runner.hpp"

using namespace test_support;
namespace fs = std::filesystem;

namespace {

// Two records of one grid and wavelength (so one result directory) whose
// fields differ; 81^3 focal points make each focal file about 10 MB, whose
// writing takes a noticeable time.
const std::string record_a = "0.8 1000 81 81 81 3 3 -1 1 -1 1 -1 1 0 1.0472 0 6.28319\n";
const std::string record_b = "0.8 1000 81 81 81 3 3 -2 2 -2 2 -2 2 0 1.0472 0 6.28319\n";
const std::string result_dir = "u_focus_lambda_0.8";

using file_texts = std::map<std::string, std::string>;

// Name and content of every entry of a directory that is not hidden.
file_texts visible_files(const std::string& directory) {
  file_texts files;
  for (const std::string& name : list_dir(directory))
    if (name[0] != '.') files[name] = read_file(directory + "/" + name);
  return files;
}

// Hidden entries (temporary files) anywhere below a directory.
std::vector<std::string> hidden_entries(const std::string& root) {
  std::vector<std::string> hidden;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root))
    if (entry.path().filename().string()[0] == '.') hidden.push_back(entry.path().string());
  return hidden;
}

// The same names with the same texts; a difference is shown by name and size,
// since the texts run to megabytes.
void expect_same_files(const file_texts& found, const file_texts& expected) {
  for (const auto& [name, text] : expected) {
    const auto it = found.find(name);
    if (it == found.end()) {
      ADD_FAILURE() << name << " is missing";
    } else {
      EXPECT_TRUE(it->second == text)
          << name << " holds " << it->second.size() << " bytes other than the " << text.size() << " expected";
    }
  }
  for (const auto& [name, text] : found)
    EXPECT_EQ(expected.count(name), 1u) << name << " (" << text.size() << " bytes) was not expected";
}

void write_files(const std::string& directory, const file_texts& files) {
  fs::create_directories(directory);
  for (const auto& [name, text] : files) write_file(directory + "/" + name, text);
}

// Every visible file of `directory` is one of the two runs' whole file of
// that name, and every file of the first run is there.
void expect_whole_files(const std::string& directory, const file_texts& first, const file_texts& second) {
  const file_texts found = visible_files(directory);
  for (const auto& [name, text] : first) EXPECT_EQ(found.count(name), 1u) << name << " is missing";
  for (const auto& [name, text] : found) {
    const bool whole =
        (first.count(name) && text == first.at(name)) || (second.count(name) && text == second.at(name));
    EXPECT_TRUE(whole) << name << " (" << text.size() << " bytes) is neither run's whole file";
  }
}

// The programs run with one thread each: the sums of these records are
// small, and runs side by side (and beside other tests) would crowd the cores.
background_program start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir, const std::string& capture, start_options options = {}) {
  options.threads = 1;
  return start_program(program, args, workdir, capture, options);
}

program_result run(const std::string& program, const std::vector<std::string>& args, const temp_dir& dir,
                   start_options options = {}) {
  options.threads = 1;
  return run_with(program, args, dir.path(), options);
}

// ---- Holding a run still while it writes ------------------------------------------

// The hidden temporary file of a focal field file that process `pid` writes
// in `directory` (".E_focus_x.bar.<pid>-<n>.tmp"); empty when there is none.
std::string field_temporary_of(const std::string& directory, pid_t pid) {
  if (!fs::is_directory(directory)) return std::string();
  const std::string own = "." + std::to_string(pid) + "-";
  for (const std::string& name : list_dir(directory))
    if (name[0] == '.' && name.find("E_focus_") != std::string::npos && name.find(own) != std::string::npos)
      return name;
  return std::string();
}

// Stops `p` (SIGSTOP) as soon as a temporary file of one of its focal field
// files stands in `directory`. If the file was renamed before the stop took
// hold, the run goes on and is stopped at the next one. Returns the name of
// the temporary file that stands while the run is stopped, or an empty name
// when the run ended first.
std::string stop_while_writing_a_field(const std::string& directory, const background_program& p) {
  for (;;) {
    if (!field_temporary_of(directory, p.pid).empty()) {
      kill(p.pid, SIGSTOP);
      int wstatus = 0;
      if (waitpid(p.pid, &wstatus, WUNTRACED) != p.pid || !WIFSTOPPED(wstatus)) return std::string();
      const std::string temporary = field_temporary_of(directory, p.pid);
      if (!temporary.empty()) return temporary;
      kill(p.pid, SIGCONT);
    }
    if (waitpid(p.pid, nullptr, WNOHANG) != 0) return std::string();
    std::this_thread::yield();
  }
}

// A run of uniform_focus stopped in the middle of writing a focal field file:
// the process exists, stands still, and its temporary file is there.
struct held_run {
  background_program program{};
  std::string temporary;  // empty when no run could be held
  bool held() const { return !temporary.empty(); }
};

// A temp_dir with the results of record A in u_focus_lambda_0.8/ and both
// records' whole result files at hand.
class rerun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_dir dir;
    write_file(dir / "A.dat", record_a);
    write_file(dir / "B.dat", record_b);
    ASSERT_EQ(run("uniform_focus", {"A.dat", "a"}, dir).status, 0);
    ASSERT_EQ(run("uniform_focus", {"B.dat", "b"}, dir).status, 0);
    files_a = new file_texts(visible_files(dir / "a_focus_lambda_0.8"));
    files_b = new file_texts(visible_files(dir / "b_focus_lambda_0.8"));
  }
  static void TearDownTestSuite() {
    delete files_a;
    delete files_b;
  }
  void SetUp() override {
    write_file(dir / "A.dat", record_a);
    write_file(dir / "B.dat", record_b);
    write_files(dir / result_dir, *files_a);
  }

  // Starts uniform_focus on `record` into u_focus_lambda_0.8/ and holds it
  // still while it writes a focal field file. A run may write its fields
  // before they are seen, so up to ten runs are tried, each after
  // `before_each_try` has set the result directory up.
  held_run start_held(const std::string& record, const std::function<void()>& before_each_try,
                      start_options options = {}) {
    held_run h;
    for (int attempt = 0; attempt < 10 && !h.held(); ++attempt) {
      before_each_try();
      h.program = start(bin_path("uniform_focus"), {record, "u"}, dir.path(), capture.path(), options);
      h.temporary = stop_while_writing_a_field(dir / result_dir, h.program);
    }
    return h;
  }
  void restore_first_run() { write_files(dir / result_dir, *files_a); }

  static file_texts* files_a;
  static file_texts* files_b;
  temp_dir dir;
  temp_dir capture;
};

file_texts* rerun::files_a = nullptr;
file_texts* rerun::files_b = nullptr;

const char* const never_held = "the run never stood still while writing a field file";

}  // namespace

// A rerun ended by a signal while it writes a field file leaves each file as
// the first run's or the rerun's whole file. SIGKILL cannot be caught: it
// leaves the one temporary file being written, hidden; the other signals
// remove it.
TEST_F(rerun, InterruptedWhileSavingLeavesWholeFiles) {
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP, SIGKILL}) {
    SCOPED_TRACE(strsignal(signal_number));
    const held_run h = start_held("B.dat", [this] { restore_first_run(); });
    ASSERT_TRUE(h.held()) << never_held;
    kill(h.program.pid, signal_number);
    kill(h.program.pid, SIGCONT);
    const int wstatus = wait_for(h.program).wstatus;
    ASSERT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal_number)
        << "the rerun was not ended by the signal while saving (status " << wstatus << ")";
    expect_whole_files(dir / result_dir, *files_a, *files_b);
    const std::vector<std::string> hidden = hidden_entries(dir.path());
    if (signal_number == SIGKILL) {
      EXPECT_EQ(hidden, std::vector<std::string>{dir / (result_dir + "/" + h.temporary)});
    } else {
      EXPECT_EQ(hidden, std::vector<std::string>{});
    }
    for (const std::string& name : hidden) fs::remove(name);
  }
}

// A signal that the user's shell ignores (nohup) does not cut the save short:
// the hangup reaches the run while it stands in the middle of a field file.
TEST_F(rerun, IgnoredHangupDoesNotStopTheSave) {
  start_options options;
  options.ignored_signals = {SIGHUP};
  const held_run h = start_held(
      "B.dat", [this] { restore_first_run(); }, options);
  ASSERT_TRUE(h.held()) << never_held;
  kill(h.program.pid, SIGHUP);
  kill(h.program.pid, SIGCONT);
  const int wstatus = wait_for(h.program).wstatus;
  EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0) << "status " << wstatus;
  expect_same_files(visible_files(dir / result_dir), *files_b);
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
}

// Two runs into one name at once: each file is one run's whole file. The
// first is held in the middle of a field file while the second starts and
// reaches a field file of its own, so both write at one moment.
TEST_F(rerun, ConcurrentRunsIntoOneNameLeaveWholeFiles) {
  const held_run first = start_held("A.dat", [this] { fs::remove_all(dir / result_dir); });
  ASSERT_TRUE(first.held()) << "first run: " << never_held;
  const held_run second = start_held("B.dat", [] {});
  if (!second.held()) {
    kill(first.program.pid, SIGKILL);
    wait_for(first.program);
  }
  ASSERT_TRUE(second.held()) << "second run: " << never_held;
  std::vector<std::string> both = {dir / (result_dir + "/" + first.temporary),
                                   dir / (result_dir + "/" + second.temporary)};
  std::vector<std::string> hidden = hidden_entries(dir.path());
  std::sort(both.begin(), both.end());
  std::sort(hidden.begin(), hidden.end());
  EXPECT_EQ(hidden, both) << "the two runs were not writing at one moment";
  kill(first.program.pid, SIGCONT);
  kill(second.program.pid, SIGCONT);
  EXPECT_EQ(wait_for(first.program).wstatus, 0);
  EXPECT_EQ(wait_for(second.program).wstatus, 0);
  expect_whole_files(dir / result_dir, *files_a, *files_b);
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
}

// A write that fails on the way (here a file size limit of 4 MB, as a disk
// that fills up) ends the run with its message and leaves the first run's
// file of that name whole, without a temporary file.
TEST_F(rerun, AWriteThatFailsKeepsThePreviousFile) {
  const std::string limited = "trap '' XFSZ; ulimit -f 4096; OMP_NUM_THREADS=1 exec \"$0\" \"$@\"";
  const program_result r =
      run_program("/bin/bash", {"-c", limited, bin_path("uniform_focus"), "B.dat", "u"}, dir.path());
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err, "!!!! Unable to write file " + result_dir + "/E_focus_x.bar\n");
  const file_texts found = visible_files(dir / result_dir);
  EXPECT_TRUE(found.at("E_focus_x.bar") == files_a->at("E_focus_x.bar")) << "E_focus_x.bar was changed";
  EXPECT_TRUE(found.at("x.bar") == files_b->at("x.bar")) << "x.bar, written before, is not the rerun's";
  expect_whole_files(dir / result_dir, *files_a, *files_b);
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});

  // The converter: a value file of the rerun's field that cannot be written
  // whole leaves the earlier conversion's file.
  const std::string input = result_dir + "/E_focus_y.bar";
  ASSERT_EQ(run("arrtext", {input, "3", "y"}, dir).status, 0);
  const file_texts converted = visible_files(dir / (result_dir + "/data_files"));
  write_file(dir / input, files_b->at("E_focus_y.bar"));
  const program_result c =
      run_program("/bin/bash", {"-c", limited, bin_path("arrtext"), input, "3", "y"}, dir.path());
  EXPECT_EQ(c.status, 255);
  EXPECT_EQ(c.err, "File error: Unable to write " + result_dir + "/data_files/E_focus_y_real.dat!\n");
  expect_same_files(visible_files(dir / (result_dir + "/data_files")), converted);
  EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
}

// ---- Names that cannot be written ------------------------------------------------

namespace {

struct blocked_case {
  std::string label;
  std::string program;
  std::vector<std::string> args;
  std::string name;  // the result file whose name is blocked
  std::string err;
  int status;
};

const std::string tiny_record =
    "0.8 1000 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
const std::string tiny_focus = "3 x 1 x 1\n[     (1,0)     (0,0)     (0,0) ]\n";

std::vector<blocked_case> blocked_cases() {
  return {
      {"array file",
       "uniform_focus",
       {"p.dat", "run"},
       "run_focus_lambda_0.8/x.bar",
       "!!!! Unable to write file run_focus_lambda_0.8/x.bar\n",
       255},
      {"parameter copy",
       "uniform_focus",
       {"p.dat", "run"},
       "run_focus_lambda_0.8/simulation_parameters.dat",
       "File error: Unable to write file run_focus_lambda_0.8/simulation_parameters.dat!\n",
       0},
      {"excitation file",
       "cars_excitation",
       {"p.dat", "p.dat", "run_"},
       "run_cars_excitation_x.bar",
       "File error!! Unable to write run_cars_excitation_x.bar\n",
       255},
      {"CARS record",
       "cars_excitation",
       {"p.dat", "p.dat", "run_"},
       "run_cars_simulation_parameters.dat",
       "File error: Unable to write file run_cars_simulation_parameters.dat!\n",
       0},
      {"value file",
       "arrtext",
       {"a.bar", "3", "y"},
       "data_files/a_real.dat",
       "File error: Unable to write data_files/a_real.dat!\n",
       255},
      {"shape file",
       "arrtext",
       {"a.bar", "3", "n"},
       "data_files/a.dat.param",
       "File error: Unable to write data_files/a.dat.param!\n",
       255},
  };
}

// A directory in which a user without privileges may create files.
void make_open_directory(const std::string& path) {
  fs::create_directories(path);
  fs::permissions(path, fs::perms::all);
}

void prepare_inputs(const temp_dir& dir, const std::string& blocked) {
  fs::permissions(dir.path(), fs::perms::all);
  write_file(dir / "p.dat", tiny_record);
  write_file(dir / "a.bar", tiny_focus);
  const fs::path parent = fs::path(blocked).parent_path();
  if (!parent.empty()) make_open_directory(dir / parent.string());
}

}  // namespace

// A read-only result file is not replaced: the run ends (or, for a
// parameter copy, reports and goes on) with today's message.
TEST(BlockedResultNames, ReadOnlyFileKeepsItsMessageAndContent) {
  for (const blocked_case& c : blocked_cases()) {
    SCOPED_TRACE(c.program + ", " + c.label);
    temp_dir dir;
    prepare_inputs(dir, c.name);
    write_file(dir / c.name, "kept\n");
    fs::permissions(dir / c.name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    start_options options;
    options.without_privileges = true;
    const program_result r = run(c.program, c.args, dir, options);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(read_file(dir / c.name), "kept\n");
    EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
  }
}

TEST(BlockedResultNames, DirectoryKeepsItsMessage) {
  for (const blocked_case& c : blocked_cases()) {
    SCOPED_TRACE(c.program + ", " + c.label);
    temp_dir dir;
    prepare_inputs(dir, c.name);
    fs::create_directory(dir / c.name);
    const program_result r = run(c.program, c.args, dir);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_TRUE(fs::is_directory(dir / c.name));
    EXPECT_EQ(hidden_entries(dir.path()), std::vector<std::string>{});
  }
}
