// The memory a program is counted to need, against the memory it is seen to
// hold: every calculation program run on records whose focal grid or pupil
// dominates, its peak resident memory measured by the kernel. The count with
// the run-time libraries' allowance must cover the peak (or a record that
// does not fit would be let through to thrash), and must not be far above
// it (or records that fit would be refused).
#include "programs/memory_budget.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "focus/array_file.hpp"
#include "program_inputs.hpp"
#include "program_runner.hpp"
#include "programs/memory_limits.hpp"
#include "sanitizer_build.hpp"

using namespace vantrel_internal;

using namespace test_support;
namespace fs = std::filesystem;

namespace {

vantrel_parameters record_of(int n_focal, int n_theta, int n_phi) {
  vantrel_parameters p;
  p.set_default();
  p.Nx = p.Ny = p.Nz = n_focal;
  p.Ntheta = n_theta;
  p.Nphi = n_phi;
  return p;
}

enum class field_files { none, read };

struct program_case {
  std::string program;
  std::vector<std::string> args;
  std::function<memory_count(const vantrel_parameters&, int)> bytes;
  field_files inputs;
};

const std::vector<program_case> programs = {
    {"uniform_focus", {"p.dat", "run"}, focus_program_bytes, field_files::none},
    {"phase_step_focus", {"p.dat", "a", "b", "run"}, focus_program_bytes, field_files::none},
    {"apodised_focus", {"p.dat", "g.txt", "run"}, focus_program_bytes, field_files::none},
    {"cars_excitation", {"p.dat", "p.dat", "run_"}, cars_program_bytes, field_files::none},
    {"stored_focus_radiation", {"p.dat", "run"}, stored_focus_radiation_bytes, field_files::read},
    {"focus_radiation_chain", {"p.dat", "run"}, focus_radiation_chain_bytes, field_files::none},
};

// The array reader's text is counted at its most, which the small field
// files of these records do not take.
double unused_text_bytes(const program_case& c) {
  return c.inputs == field_files::read ? block_count(static_cast<double>(array_reader_text_bytes())).resident
                                       : 0;
}

// The programs run with two threads, and are counted for two.
const int threads = 2;

struct record_case {
  const char* label;
  vantrel_parameters record;
  temp_dir inputs;
};

// One program run on one record, in a directory of its own that holds a copy
// of the record's inputs.
struct run_case {
  const program_case* program;
  const record_case* record;
  temp_dir directory, capture;
  background_program run{};
};

}  // namespace

// What a program holds beyond what it holds for a record of a few samples
// (its code, libraries and threads) is the arrays that it counts: at most a
// few MiB of heap and stream buffers above the count, and not far below it.
// Every run is started at once and measured when it ends.
TEST(MemoryBudget, CountsThePeakOfEveryProgram) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the address sanitizer holds memory of its own";
  const double mib = 1 << 20;
  const double slack = 8 * mib;
  record_case records[] = {
      {"a few samples", record_of(3, 3, 5), {}},
      {"focal grid 81^3, pupil 3 x 5", record_of(81, 3, 5), {}},
      {"focal grid 7^3, pupil 201 x 401", record_of(7, 201, 401), {}},
  };
  std::vector<std::unique_ptr<run_case>> runs;
  for (const record_case& r : records) {
    write_program_inputs(r.inputs, r.record);
    for (const program_case& c : programs) {
      auto run = std::make_unique<run_case>();
      run->program = &c, run->record = &r;
      fs::copy(r.inputs.path(), run->directory.path(), fs::copy_options::recursive);
      runs.push_back(std::move(run));
    }
  }
  start_options two_threads;
  two_threads.threads = threads;
  for (auto& r : runs)
    r->run = start_program(bin_path(r->program->program), r->program->args, r->directory.path(),
                           r->capture.path(), two_threads);
  std::vector<double> peaks;
  for (auto& r : runs) {
    const program_end end = wait_for(r->run);
    EXPECT_EQ(end.wstatus, 0) << r->program->program << ": " << read_file(r->run.err_path);
    peaks.push_back(static_cast<double>(end.peak_rss_bytes));
  }

  const std::size_t n = programs.size();
  for (std::size_t i = 0; i < n; ++i) {
    const double baseline = peaks[i];
    // The allowance for the libraries covers what a program holds for a tiny record.
    EXPECT_LE(baseline, runtime_library_bytes) << programs[i].program;
    for (std::size_t k = 1; k < std::size(records); ++k) {
      SCOPED_TRACE(programs[i].program + ", " + records[k].label);
      const double held = peaks[k * n + i] - baseline;
      const double counted = programs[i].bytes(records[k].record, threads).resident;
      EXPECT_LE(held, counted + slack)
          << "held " << held / mib << " MiB, counted " << counted / mib << " MiB";
      EXPECT_LE(counted - unused_text_bytes(programs[i]), 1.5 * held + slack)
          << "held " << held / mib << " MiB, counted " << counted / mib << " MiB";
    }
  }
}
