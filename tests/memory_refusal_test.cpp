// The programs as a user runs them where memory is short: a run is either
// refused at once, with the memory message once and before any progress, or
// it runs to its end. Under address-space limits (ulimit -v) from 150 MB to
// 900 MB, three runs at once on eight threads each; with the worker threads'
// stacks too large for the limit; in a memory cgroup and with available
// memory that the test fakes in a private mount namespace (a directory of its
// own mounted over the cgroup hierarchies, a file over /proc/meminfo), so
// that the machine's own limits are never touched.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "background_program.hpp"
#include "memory_message.hpp"
#include "private_mounts.hpp"
#include "program_inputs.hpp"
#include "program_runner.hpp"
#include "programs/memory_budget.hpp"
#include "programs/memory_limits.hpp"
#include "sanitizer_build.hpp"

using namespace test_support;

namespace {

// The example's ranges on a 61 x 61 x 121 grid with a 101 x 201 pupil, and
// on a 3 x 1 x 1 grid with a 3 x 5 pupil.
vantrel_parameters large_record() {
  vantrel_parameters p;
  p.set_default();
  p.Nx = p.Ny = 61, p.Nz = 121;
  p.Ntheta = 101, p.Nphi = 201;
  return p;
}
vantrel_parameters small_record() {
  vantrel_parameters p;
  p.set_default();
  p.Nx = 3, p.Ny = p.Nz = 1;
  p.Ntheta = 3, p.Nphi = 5;
  return p;
}

struct program_call {
  std::string program;
  std::vector<std::string> args;  // the output name last
};

void PrintTo(const program_call& call, std::ostream* out) { *out << call.program; }

const std::vector<program_call> programs = {
    {"uniform_focus", {"p.dat", "run"}},
    {"stored_focus_radiation", {"p.dat", "run"}},
    {"focus_radiation_chain", {"p.dat", "run"}},
};

// A run either ran to its end or was refused at once: the memory message
// and its figures alone, before the first progress figure.
enum class outcome { completed, refused, other };

outcome outcome_of(const program_result& r) {
  if (r.status == 0 && r.err.empty()) return outcome::completed;
  if (r.status == 255 && is_memory_refusal(r.err) && r.out.find('%') == std::string::npos)
    return outcome::refused;
  return outcome::other;
}

// Runs a program of the suite under a shell that first sets `setup` (ulimit
// and environment), with `threads` threads.
background_program start_under(const std::string& setup, const program_call& call, const std::string& output,
                               const temp_dir& dir, const temp_dir& capture) {
  std::vector<std::string> args = {"-c", setup + " exec \"$0\" \"$@\"", bin_path(call.program)};
  args.insert(args.end(), call.args.begin(), call.args.end() - 1);
  args.push_back(output);
  start_options eight_threads;
  eight_threads.threads = 8;
  return start_program("/bin/bash", args, dir.path(), capture.path(), eight_threads);
}

program_result end_of(const background_program& p) {
  const int wstatus = wait_for(p).wstatus;
  return {read_file(p.out_path), read_file(p.err_path), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

std::string described(const program_result& r) {
  return "status " + std::to_string(r.status) + ", stderr \"" + r.err + "\", stdout ends \"" +
         r.out.substr(r.out.size() > 200 ? r.out.size() - 200 : 0) + "\"";
}

}  // namespace

// ---- Address-space limits --------------------------------------------------------

class AddressSpaceLimit : public testing::TestWithParam<program_call> {};

TEST_P(AddressSpaceLimit, RunsEndOrAreRefusedAtOnce) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
  const program_call& call = GetParam();
  temp_dir dir;
  write_program_inputs(dir, large_record(), 8);
  int completed = 0, refused = 0;
  for (int limit_mb = 150; limit_mb <= 900; limit_mb += 75) {
    const std::string setup = "ulimit -v " + std::to_string(limit_mb * 1000) + ";";
    temp_dir capture;
    std::vector<background_program> runs;
    for (int i = 0; i < 3; ++i)
      runs.push_back(
          start_under(setup, call, "run" + std::to_string(limit_mb) + "_" + std::to_string(i), dir, capture));
    for (const background_program& run : runs) {
      const program_result r = end_of(run);
      const outcome o = outcome_of(r);
      EXPECT_NE(o, outcome::other) << call.program << " under " << limit_mb << " MB: " << described(r);
      completed += o == outcome::completed;
      refused += o == outcome::refused;
    }
  }
  // The limits span the record's need: the smallest refuse it, the largest hold it.
  EXPECT_GT(completed, 0);
  EXPECT_GT(refused, 0);
}

INSTANTIATE_TEST_SUITE_P(LargeRecord, AddressSpaceLimit, testing::ValuesIn(programs),
                         [](const testing::TestParamInfo<program_call>& param) {
                           return param.param.program;
                         });

// Seven worker stacks of 512 MiB do not fit 2 GB of address space beside a
// small record's arrays; of 64 MiB they do.
TEST(MemoryRefusal, WorkerStacksCountUnderAnAddressSpaceLimit) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
  temp_dir dir;
  small_record().save(dir / "p.dat");
  for (const program_call& call : programs) {
    if (call.program == "stored_focus_radiation") continue;
    SCOPED_TRACE(call.program);
    temp_dir capture;
    const program_result large =
        end_of(start_under("ulimit -v 2000000; export OMP_STACKSIZE=512M;", call, "large", dir, capture));
    EXPECT_EQ(outcome_of(large), outcome::refused) << described(large);
    const program_result small =
        end_of(start_under("ulimit -v 2000000; export OMP_STACKSIZE=64M;", call, "small", dir, capture));
    EXPECT_EQ(outcome_of(small), outcome::completed) << described(small);
  }
}

// A worker's stack that the kernel would not commit (under its heuristic
// overcommit one larger than the machine's memory and swap together, and
// beyond the commit limit under strict overcommit) is refused up front with
// the memory message and its figures, never left for OpenMP to fail on when
// it makes the threads; a team of one makes no worker and runs.
TEST(MemoryRefusal, WorkerStacksThatTheKernelWouldNotCommit) {
  if (read_file("/proc/sys/vm/overcommit_memory") == "1\n")
    GTEST_SKIP() << "the kernel commits any stack (vm.overcommit_memory = 1)";
  cpu_set_t processors;
  if (sched_getaffinity(0, sizeof processors, &processors) != 0 || CPU_COUNT(&processors) < 2)
    GTEST_SKIP() << "a team of two needs two processors";
  const meminfo_figures machine = read_meminfo("/proc/meminfo");
  const double gib = 1 << 30;
  const std::string stack =
      std::to_string(
          static_cast<long long>(std::ceil((machine.total_bytes + machine.swap_total_bytes) / gib)) + 1) +
      "G";
  temp_dir dir;
  small_record().save(dir / "p.dat");
  for (const program_call& call : programs) {
    if (call.program == "stored_focus_radiation") continue;
    SCOPED_TRACE(call.program + ", OMP_STACKSIZE=" + stack);
    temp_dir capture;
    const program_result two = end_of(
        start_under("export OMP_NUM_THREADS=2 OMP_STACKSIZE=" + stack + ";", call, "two", dir, capture));
    EXPECT_EQ(outcome_of(two), outcome::refused) << described(two);
    const program_result one = end_of(
        start_under("export OMP_NUM_THREADS=1 OMP_STACKSIZE=" + stack + ";", call, "one", dir, capture));
    EXPECT_EQ(outcome_of(one), outcome::completed) << described(one);
  }
}

// ---- Memory cgroups and available memory, faked ------------------------------------

namespace {

// A hierarchy that holds the memory controller, as this process sees it: where
// it is mounted and the directory of the process's cgroup below that.
struct memory_hierarchy {
  std::string mount_point, cgroup;
};

std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::vector<memory_hierarchy> memory_hierarchies() {
  struct process_cgroup {
    bool v2;
    std::string path;
  };
  std::vector<process_cgroup> cgroups;
  std::istringstream cgroup_lines(read_file("/proc/self/cgroup"));
  for (std::string line; std::getline(cgroup_lines, line);) {
    const std::size_t first = line.find(':'), second = line.find(':', first + 1);
    const std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    if (line.compare(0, 3, "0::") == 0) cgroups.push_back({true, line.substr(second + 1)});
    if (controllers.find(",memory,") != std::string::npos)
      cgroups.push_back({false, line.substr(second + 1)});
  }
  std::vector<memory_hierarchy> hierarchies;
  std::istringstream mount_lines(read_file("/proc/self/mountinfo"));
  for (std::string line; std::getline(mount_lines, line);) {
    const std::vector<std::string> w = words_of(line);
    const std::size_t dash = static_cast<std::size_t>(std::find(w.begin(), w.end(), "-") - w.begin());
    if (dash + 3 >= w.size()) continue;
    const bool v2 = w[dash + 1] == "cgroup2";
    const bool v1 =
        w[dash + 1] == "cgroup" && ("," + w[dash + 3] + ",").find(",memory,") != std::string::npos;
    for (const process_cgroup& c : cgroups) {
      if (!(c.v2 ? v2 : v1)) continue;
      const std::string& root = w[3];
      if (root == "/")
        hierarchies.push_back({w[4], c.path});
      else if (c.path.compare(0, root.size(), root) == 0)
        hierarchies.push_back({w[4], c.path.substr(root.size())});
    }
  }
  return hierarchies;
}

// A tree of the test's own for every memory hierarchy, holding the
// process's cgroup with `limit` ("max" or bytes) and `usage` bytes in both the
// v2 and the v1 files; the mounts that show it in place of the machine's.
std::vector<bind_mount> faked_cgroups(const temp_dir& fake, const std::string& limit, double usage) {
  std::vector<bind_mount> mounts;
  const std::string used = std::to_string(static_cast<long long>(usage)) + "\n";
  for (const memory_hierarchy& h : memory_hierarchies()) {
    const std::string tree = fake / std::to_string(mounts.size());
    const std::string cgroup = tree + h.cgroup;
    std::filesystem::create_directories(cgroup);
    write_file(cgroup + "/memory.max", limit + "\n");
    write_file(cgroup + "/memory.current", used);
    write_file(cgroup + "/memory.limit_in_bytes", (limit == "max" ? "9223372036854771712" : limit) + "\n");
    write_file(cgroup + "/memory.usage_in_bytes", used);
    mounts.push_back({tree, h.mount_point});
  }
  return mounts;
}

program_result run_with_mounts(const std::vector<bind_mount>& mounts, const std::string& program,
                               const std::vector<std::string>& args, const temp_dir& dir, int threads) {
  temp_dir capture;
  start_options options;
  options.threads = threads;
  return end_of(start_with_mounts(mounts, bin_path(program), args, dir.path(), capture.path(), options));
}

}  // namespace

// In a cgroup of 80 MB with 10 MB in use the large record is refused before
// any progress, the small one runs; without a limit ("max") the large one runs.
TEST(MemoryRefusal, AMemoryCgroupLimitIsHonoured) {
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  if (memory_hierarchies().empty())
    GTEST_SKIP() << "no cgroup hierarchy with the memory controller is mounted";
  temp_dir large, small, fake_limited, fake_unlimited;
  write_program_inputs(large, large_record(), 8);
  write_program_inputs(small, small_record(), 8);
  const double mb = 1e6;
  const std::vector<bind_mount> limited =
      faked_cgroups(fake_limited, std::to_string(80 * 1000 * 1000), 10 * mb);
  const std::vector<bind_mount> unlimited = faked_cgroups(fake_unlimited, "max", 10 * mb);
  for (const program_call& call : programs) {
    SCOPED_TRACE(call.program);
    const program_result refused = run_with_mounts(limited, call.program, call.args, large, 8);
    EXPECT_EQ(outcome_of(refused), outcome::refused) << described(refused);
    EXPECT_EQ(refused.out.find("Input parameters:"), std::string::npos);
    const program_result runs = run_with_mounts(limited, call.program, call.args, small, 8);
    EXPECT_EQ(outcome_of(runs), outcome::completed) << described(runs);
    const program_result also_runs = run_with_mounts(unlimited, call.program, call.args, large, 8);
    EXPECT_EQ(outcome_of(also_runs), outcome::completed) << described(also_runs);
  }
}

// With available memory just below what the large record is counted to need
// it is refused; with just that much it runs.
TEST(MemoryRefusal, AvailableMemoryIsHonouredToTheKibibyte) {
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  temp_dir dir, fake_cgroups, fake_meminfo;
  write_program_inputs(dir, large_record(), 8);
  const int threads = 2;
  for (const program_call& call : programs) {
    SCOPED_TRACE(call.program);
    const memory_count arrays = call.program == "uniform_focus" ? focus_program_bytes(large_record(), threads)
                                : call.program == "stored_focus_radiation"
                                    ? stored_focus_radiation_bytes(large_record(), threads)
                                    : focus_radiation_chain_bytes(large_record(), threads);
    const double need_kib =
        std::ceil(run_need(arrays, threads, worker_stack_of_the_run()).memory_bytes / 1024);
    for (const double available_kib : {need_kib - 1, need_kib}) {
      std::vector<bind_mount> mounts = faked_cgroups(fake_cgroups, "max", 0);
      const std::string meminfo = fake_meminfo / "meminfo";
      write_file(meminfo, "MemTotal: 99999999 kB\nMemFree: 99999999 kB\nMemAvailable: " +
                              std::to_string(static_cast<long long>(available_kib)) +
                              " kB\nSwapTotal: 0 kB\nSwapFree: 0 kB\n");
      mounts.push_back({meminfo, "/proc/meminfo"});
      const program_result r = run_with_mounts(mounts, call.program, call.args, dir, threads);
      EXPECT_EQ(outcome_of(r), available_kib < need_kib ? outcome::refused : outcome::completed)
          << available_kib << " KiB available, " << need_kib << " KiB needed: " << described(r);
    }
  }
}
