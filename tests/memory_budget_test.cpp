// The memory a program is counted to need, against the memory it is seen to
// hold: every calculation program run on records whose focal grid or pupil
// dominates, its peak resident memory measured by the kernel. The count with
// the run-time libraries' allowance must cover the peak (or a record that
// does not fit would be let through to thrash), and must not be far above
// it (or records that fit would be refused). And the arrays and calculators
// of the programs, made and run in this process as their main functions make
// and run them, every allocation counted: the program's count must cover the
// most they hold at once, whichever calculator's work dominates.
#include "programs/memory_budget.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "counting_allocator.hpp"
#include "focus/array_file.hpp"
#include "focus/vantrel.hpp"
#include "program_inputs.hpp"
#include "program_runner.hpp"
#include "programs/memory_limits.hpp"
#include "programs/program_frame.hpp"
#include "radiation/dipole_radiation.hpp"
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

namespace {

// What a program's arrays and calculators hold: all of them at once, as at
// the end of its main, and beyond that the most that one step (a
// calculator's construction, a setter, a calculation) takes while it runs,
// over what stays after it.
class program_tally {
 public:
  program_tally() : start_(test_support::live_allocations()) {}
  void step(const std::function<void()>& operation) {
    test_support::reset_peak_allocations();
    operation();
    const test_support::allocation_totals peak = test_support::peak_allocations(),
                                          after = test_support::live_allocations();
    work_ = larger(work_, {0, peak.resident - after.resident, peak.mapped - after.mapped});
  }
  void finish() {
    const test_support::allocation_totals end = test_support::live_allocations();
    held_ = {0, end.resident - start_.resident, end.mapped - start_.mapped};
  }
  memory_count most() const { return held_ + work_; }

 private:
  test_support::allocation_totals start_;
  memory_count held_, work_;
};

// The arrays and calculators of each program, made and run as its main makes
// and runs them, without the saves (the text they write is the run-time
// libraries' allowance). `files` holds the focal field that
// stored_focus_radiation reads.
void run_focus_program(const vantrel_parameters& p, const temp_dir&, program_tally& tally) {
  focal_field focus = zero_focal_field(p);
  const pupil_field pupil = uniform_x_pupil_field(p);
  std::unique_ptr<vantrel> calculator;
  tally.step([&] { calculator = std::make_unique<vantrel>(p); });
  tally.step([&] { calculator->set_incident_field(pupil.x, pupil.y, pupil.z); });
  tally.step([&] { calculator->calculate_focus(focus.x, focus.y, focus.z); });
  tally.finish();
}

void run_stored_focus_radiation(const vantrel_parameters& p, const temp_dir& files, program_tally& tally) {
  pupil_field refracted = zero_pupil_field(p);
  std::unique_ptr<dipole_radiation> calculator;
  tally.step([&] { calculator = std::make_unique<dipole_radiation>(p); });
  tally.step([&] { calculator->set_dipole_field(files / "E_x.bar", files / "E_y.bar", files / "E_z.bar"); });
  tally.step([&] { calculator->calculate_refracted_radiation(refracted.x, refracted.y, refracted.z); });
  tally.finish();
}

void run_focus_radiation_chain(const vantrel_parameters& p, const temp_dir&, program_tally& tally) {
  const pupil_field pupil = uniform_x_pupil_field(p);
  focal_field first_focus = zero_focal_field(p);
  pupil_field refracted = zero_pupil_field(p);
  focal_field second_focus = zero_focal_field(p);
  std::unique_ptr<vantrel> first_lens, second_lens;
  std::unique_ptr<dipole_radiation> radiation;
  tally.step([&] { first_lens = std::make_unique<vantrel>(p); });
  tally.step([&] { first_lens->set_incident_field(pupil.x, pupil.y, pupil.z); });
  tally.step([&] { first_lens->calculate_focus(first_focus.x, first_focus.y, first_focus.z); });
  tally.step([&] { radiation = std::make_unique<dipole_radiation>(p); });
  tally.step([&] { radiation->set_dipole_field(first_focus.x, first_focus.y, first_focus.z); });
  tally.step([&] { radiation->calculate_refracted_radiation(refracted.x, refracted.y, refracted.z); });
  tally.step([&] { second_lens = std::make_unique<vantrel>(p); });
  tally.step([&] { second_lens->set_incident_field(refracted.x, refracted.y, refracted.z); });
  tally.step([&] { second_lens->calculate_focus(second_focus.x, second_focus.y, second_focus.z); });
  tally.finish();
}

struct program_run {
  const char* program;
  std::function<void(const vantrel_parameters&, const temp_dir&, program_tally&)> run;
  std::function<memory_count(const vantrel_parameters&, int)> bytes;
};

void write_focal_field(const temp_dir& dir, const vantrel_parameters& p) {
  blitz::Array<std::complex<double>, 3> field(p.Nx, p.Ny, p.Nz);
  field = std::complex<double>(1, 2);
  for (const char* c : {"x", "y", "z"}) {
    std::ofstream out(dir / (std::string("E_") + c + ".bar"));
    write_array(out, field);
  }
}

}  // namespace

// On a record where the far-field sum's work is the larger and on one where
// the focal sum's is, a program's count covers what its arrays and
// calculators hold all at once and the most that one of its steps takes
// beyond that.
TEST(MemoryBudget, CountsTheArraysAndCalculatorsOfEveryProgramAtOnce) {
  using namespace test_support;
  const double mib = 1 << 20;
  // Beside the arrays: the calculators' objects, streams, parameter blocks
  // and the array library's block records.
  const double small_allocations = 256 << 10;
  // Two threads: the work that each thread may take more than it does weighs little.
  const int threads = 2;
  const int cores = omp_get_max_threads();
  omp_set_num_threads(threads);
  const struct {
    const char* label;
    vantrel_parameters record;
    bool far_field_work_larger;
  } records[] = {
      {"focal grid 81^3, pupil 3 x 5", record_of(81, 3, 5), true},
      {"focal grid 7^3, pupil 201 x 401", record_of(7, 201, 401), false},
  };
  const program_run runs[] = {
      {"uniform_focus", run_focus_program, focus_program_bytes},
      {"stored_focus_radiation", run_stored_focus_radiation, stored_focus_radiation_bytes},
      {"focus_radiation_chain", run_focus_radiation_chain, focus_radiation_chain_bytes},
  };
  for (const auto& r : records) {
    const vantrel_parameters& p = r.record;
    // The record makes the one calculator's work outweigh the other's.
    const double far_field = dipole_radiation::working_bytes(p, threads).resident;
    const double focal = vantrel::working_bytes(p, threads).resident;
    EXPECT_GT(r.far_field_work_larger ? far_field - focal : focal - far_field, 2 * mib) << r.label;
    temp_dir files;
    write_focal_field(files, p);
    for (const program_run& run : runs) {
      SCOPED_TRACE(std::string(run.program) + ", " + r.label);
      program_tally tally;
      testing::internal::CaptureStdout();
      run.run(p, files, tally);
      testing::internal::GetCapturedStdout();
      const memory_count most = tally.most(), counted = run.bytes(p, threads);
      EXPECT_LE(most.resident, counted.resident + small_allocations)
          << "held at most " << most.resident / mib << " MiB, counted " << counted.resident / mib << " MiB";
      EXPECT_LE(most.mapped, counted.mapped + small_allocations)
          << "mapped at most " << most.mapped / mib << " MiB, counted " << counted.mapped / mib << " MiB";
    }
  }
  omp_set_num_threads(cores);
}
