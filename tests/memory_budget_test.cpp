// The memory a program is counted to need, against the memory it is seen to
// hold: every calculation program run on records whose focal grid or pupil
// dominates, its peak resident memory measured by the kernel. The count with
// the run-time libraries' allowance must cover the peak (or a record that
// does not fit would be let through to thrash), and must not be far above
// it (or records that fit would be refused).
#include "programs/memory_budget.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "program_runner.hpp"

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

struct program_case {
  std::string program;
  std::vector<std::string> args;
  std::function<double(const vantrel_parameters&)> bytes;
};

const std::vector<program_case> programs = {
    {"uniform_focus", {"p.dat", "run"}, focus_program_bytes},
    {"phase_step_focus", {"p.dat", "a", "b", "run"}, focus_program_bytes},
    {"apodised_focus", {"p.dat", "g.txt", "run"}, focus_program_bytes},
    {"cars_excitation", {"p.dat", "p.dat", "run_"}, cars_program_bytes},
    {"stored_focus_radiation", {"p.dat", "run"}, stored_focus_radiation_bytes},
    {"focus_radiation_chain", {"p.dat", "run"}, focus_radiation_chain_bytes},
};

bool built_with_address_sanitizer() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

// The inputs of every program for record p, the stored focal field included.
void write_inputs(const temp_dir& dir, vantrel_parameters p) {
  p.save(dir / "p.dat");
  write_file(dir / "g.txt", "0 1 0\n1.1 0.5 0\n");
  ASSERT_EQ(run_program(bin_path("uniform_focus"), {"p.dat", "stored"}, dir.path()).status, 0);
  fs::create_directory(dir / "successive");
  fs::rename(dir / "stored_focus_lambda_0.8", dir / "successive/focus1_lambda_0.8");
}

// The peak resident memory of one program run, with two threads, in a
// directory that holds its inputs.
double peak_bytes(const program_case& c, const temp_dir& inputs) {
  temp_dir capture;
  start_options two_threads;
  two_threads.threads = 2;
  const background_program run =
      start_program(bin_path(c.program), c.args, inputs.path(), capture.path(), two_threads);
  const program_end end = wait_for(run);
  EXPECT_EQ(end.wstatus, 0) << read_file(run.err_path);
  return static_cast<double>(end.peak_rss_bytes);
}

}  // namespace

// What a program holds beyond what it holds for a record of a few samples
// (its code, libraries and threads) is the arrays that it counts: at most a
// few MiB of heap and stream buffers above the count, and not far below it.
TEST(MemoryBudget, CountsThePeakOfEveryProgram) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the address sanitizer holds memory of its own";
  const double mib = 1 << 20;
  const double slack = 8 * mib;
  temp_dir tiny;
  write_inputs(tiny, record_of(3, 3, 5));
  struct record_case {
    const char* label;
    vantrel_parameters record;
    temp_dir inputs;
  };
  record_case records[] = {
      {"focal grid 81^3, pupil 3 x 5", record_of(81, 3, 5), {}},
      {"focal grid 7^3, pupil 201 x 401", record_of(7, 201, 401), {}},
  };
  for (record_case& r : records) write_inputs(r.inputs, r.record);
  for (const program_case& c : programs) {
    const double baseline = peak_bytes(c, tiny);
    // The allowance for the libraries covers what a program holds for a tiny record.
    EXPECT_LE(baseline, runtime_library_bytes) << c.program;
    for (const record_case& r : records) {
      SCOPED_TRACE(c.program + std::string(", ") + r.label);
      const double held = peak_bytes(c, r.inputs) - baseline;
      // Counted for the two threads the programs run with.
      const int threads = omp_get_max_threads();
      omp_set_num_threads(2);
      const double counted = c.bytes(r.record);
      omp_set_num_threads(threads);
      EXPECT_LE(held, counted + slack)
          << "held " << held / mib << " MiB, counted " << counted / mib << " MiB";
      EXPECT_LE(counted, 1.5 * held + slack)
          << "held " << held / mib << " MiB, counted " << counted / mib << " MiB";
    }
  }
}

// The far-field sum may fall back on the direct sum, whose copies of the grid
// take nine doubles a grid point, at least.
TEST(MemoryBudget, FarFieldSumCountsItsDirectRoad) {
  for (const vantrel_parameters& p : {record_of(31, 21, 41), record_of(2147483647, 21, 41)})
    EXPECT_GE(far_field_work_bytes(p), 9.0 * 8 * p.Nx * p.Ny * p.Nz) << p.Nx;
}

// The focal sum's exponential tables stay within their 64 MiB budget however
// large the pupil: beside its copies of the pupil samples (eight doubles a
// sample) and exp(i kz z) of every ring, a pupil of 2001 x 4001 adds at most
// the budget and a MiB of scratch per thread.
TEST(MemoryBudget, FocalSumTablesAreBounded) {
  const vantrel_parameters p = record_of(201, 2001, 4001);
  const double mib = 1 << 20;
  const double pupil_copies = 8.0 * 8 * 2001 * 4001, z_table = 16.0 * 2001 * 208;
  EXPECT_LE(focal_sum_work_bytes(p), pupil_copies + z_table + 64 * mib + omp_get_max_threads() * mib);
}
