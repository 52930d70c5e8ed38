// The programs as a user runs them where memory is short: a run is either
// refused at once, with the memory message once and before any progress, or
// it runs to its end. Under address-space limits (ulimit -v) about the least
// one under which a run is let through, three runs at once on eight threads
// each; with the worker threads' stacks too large for the limit; in a memory
// cgroup and with available memory and free swap that the test fakes in a
// private mount namespace (a directory of its own mounted over the cgroup
// hierarchies, a file over /proc/meminfo), so that the machine's own limits
// are never touched.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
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

using namespace vantrel_internal;

using namespace test_support;

namespace {

// The example's ranges on a 41 x 41 x 81 grid, whose field arrays take whole
// huge pages, with a 21 x 41 pupil, and on a 3 x 1 x 1 grid with a 3 x 5 pupil.
vantrel_parameters large_record() {
  vantrel_parameters p;
  p.set_default();
  p.Nx = p.Ny = 41, p.Nz = 81;
  p.Ntheta = 21, p.Nphi = 41;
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

namespace {

std::string address_space_limit(long kib) { return "ulimit -v " + std::to_string(kib) + ";"; }

// Whether a run under an address-space limit of `kib` KiB gets past its
// memory check: its first calculator shows its parameters (the run is then
// stopped), or it ends well. Refused at once, or stopped before (under a
// limit too small for the program to load), it does not.
bool let_through(const program_call& call, long kib, const temp_dir& dir) {
  temp_dir capture;
  const background_program run = start_under(address_space_limit(kib), call, "probe", dir, capture);
  for (;;) {
    int wstatus = 0;
    if (waitpid(run.pid, &wstatus, WNOHANG) == run.pid)
      return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
    if (read_file(run.out_path).find("Input parameters:") != std::string::npos) {
      kill(run.pid, SIGKILL);
      waitpid(run.pid, &wstatus, 0);
      return true;
    }
    usleep(1000);
  }
}

// The least address-space limit, in KiB, under which a run gets past its
// memory check: what the process maps at the check and what the run needs.
long least_limit_let_through(const program_call& call, const temp_dir& dir) {
  long refused = 0, let = 16L << 20;
  EXPECT_TRUE(let_through(call, let, dir)) << call.program << " under 16 GiB";
  while (let - refused > 1) {
    const long middle = (refused + let) / 2;
    (let_through(call, middle, dir) ? let : refused) = middle;
  }
  return let;
}

}  // namespace

class AddressSpaceLimit : public testing::TestWithParam<program_call> {};

// A page either side of the least limit under which a run is let through, the
// runs there end or are refused at once (the process may map a page more or
// less from one run to the next); a megabyte below it all are refused, and a
// megabyte and a hundred megabytes above it all run to their end.
TEST_P(AddressSpaceLimit, RunsEndOrAreRefusedAtOnce) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
  const program_call& call = GetParam();
  temp_dir dir;
  write_program_inputs(dir, large_record(), 8);
  const long least = least_limit_let_through(call, dir);
  enum class expected { refused, either, completed };
  const struct {
    long kib;
    expected runs;
  } limits[] = {
      {least - 1024, expected::refused},
      {least - 4, expected::either},
      {least + 4, expected::either},
      {least + 1024, expected::completed},
      {least + 100 * 1024, expected::completed},
  };
  for (const auto& limit : limits) {
    temp_dir capture;
    std::vector<background_program> runs;
    for (const char* name : {"run_a", "run_b", "run_c"})
      runs.push_back(start_under(address_space_limit(limit.kib), call, name, dir, capture));
    for (const background_program& run : runs) {
      const program_result r = end_of(run);
      const outcome o = outcome_of(r);
      const std::string trace = call.program + " under " + std::to_string(limit.kib - least) +
                                " KiB from the least limit: " + described(r);
      EXPECT_NE(o, outcome::other) << trace;
      if (limit.runs != expected::either) {
        EXPECT_EQ(o, limit.runs == expected::refused ? outcome::refused : outcome::completed) << trace;
      }
    }
  }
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

// Starts `call` with `threads` threads in a private mount namespace with
// `mounts`, its output named `output`.
background_program start_in_mounts(const std::vector<bind_mount>& mounts, const program_call& call,
                                   const std::string& output, const temp_dir& dir, const temp_dir& capture,
                                   int threads) {
  std::vector<std::string> args(call.args.begin(), call.args.end() - 1);
  args.push_back(output);
  start_options options;
  options.threads = threads;
  return start_with_mounts(mounts, bin_path(call.program), args, dir.path(), capture.path(), options);
}

// The memory that a run of `call` on record `p` with `threads` threads is
// counted to need.
double counted_need(const program_call& call, const vantrel_parameters& p, int threads) {
  const memory_count arrays = call.program == "uniform_focus" ? focus_program_bytes(p, threads)
                              : call.program == "stored_focus_radiation"
                                  ? stored_focus_radiation_bytes(p, threads)
                                  : focus_radiation_chain_bytes(p, threads);
  return run_need(arrays, threads, worker_stack_of_the_run()).memory_bytes;
}

// A /proc/meminfo of `available_kib` KiB of available memory and
// `swap_free_kib` of free swap, written into `dir`, and the mounts that show
// it and cgroups without a limit.
std::vector<bind_mount> faked_meminfo(const temp_dir& dir, double available_kib, double swap_free_kib) {
  std::vector<bind_mount> mounts = faked_cgroups(dir, "max", 0);
  const std::string meminfo = dir / "meminfo";
  auto kib = [](double v) { return std::to_string(static_cast<long long>(v)) + " kB\n"; };
  write_file(meminfo, "MemTotal: 99999999 kB\nMemFree: 99999999 kB\nMemAvailable: " + kib(available_kib) +
                          "SwapTotal: 99999999 kB\nSwapFree: " + kib(swap_free_kib));
  mounts.push_back({meminfo, "/proc/meminfo"});
  return mounts;
}

}  // namespace

// In a cgroup with 10 MB in use and a limit halfway between what the small
// record and the large one are counted to need, the large record is refused
// before any progress, the small one runs; without a limit ("max") the large
// one runs.
TEST(MemoryRefusal, AMemoryCgroupLimitIsHonoured) {
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  if (memory_hierarchies().empty())
    GTEST_SKIP() << "no cgroup hierarchy with the memory controller is mounted";
  temp_dir large, small, fake_unlimited;
  const int threads = 2;
  write_program_inputs(large, large_record(), threads);
  write_program_inputs(small, small_record(), threads);
  const double mb = 1e6;
  const std::vector<bind_mount> unlimited = faked_cgroups(fake_unlimited, "max", 10 * mb);
  for (const program_call& call : programs) {
    SCOPED_TRACE(call.program);
    const double small_need = counted_need(call, small_record(), threads),
                 large_need = counted_need(call, large_record(), threads);
    ASSERT_GT(large_need - small_need, 8 * mb);
    temp_dir fake_limited, capture;
    const std::vector<bind_mount> limited = faked_cgroups(
        fake_limited, std::to_string(static_cast<long long>(10 * mb + (small_need + large_need) / 2)),
        10 * mb);
    // The three runs at once.
    const background_program refused_run = start_in_mounts(limited, call, "refused", large, capture, threads),
                             small_run = start_in_mounts(limited, call, "runs", small, capture, threads),
                             large_run =
                                 start_in_mounts(unlimited, call, "also_runs", large, capture, threads);
    const program_result refused = end_of(refused_run), runs = end_of(small_run),
                         also_runs = end_of(large_run);
    EXPECT_EQ(outcome_of(refused), outcome::refused) << described(refused);
    EXPECT_EQ(refused.out.find("Input parameters:"), std::string::npos);
    EXPECT_EQ(outcome_of(runs), outcome::completed) << described(runs);
    EXPECT_EQ(outcome_of(also_runs), outcome::completed) << described(also_runs);
  }
}

// With available memory and free swap together a kibibyte short of what the
// large record is counted to need it is refused; with just that much it
// runs: the memory all available, or half of it free swap.
TEST(MemoryRefusal, AvailableMemoryIsHonouredToTheKibibyte) {
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  temp_dir dir;
  const int threads = 2;
  write_program_inputs(dir, large_record(), threads);
  for (const program_call& call : programs) {
    const double need_kib = std::ceil(counted_need(call, large_record(), threads) / 1024);
    const double half = std::floor(need_kib / 2);
    const struct {
      const char* label;
      double available_kib, swap_free_kib;
      outcome expected;
    } cases[] = {
        {"available memory a kibibyte short", need_kib - 1, 0, outcome::refused},
        {"just enough available memory", need_kib, 0, outcome::completed},
        {"with free swap a kibibyte short", half, need_kib - half - 1, outcome::refused},
        {"just enough with free swap", half, need_kib - half, outcome::completed},
    };
    // The runs of every case at once, each with a /proc/meminfo of its own.
    std::vector<std::unique_ptr<temp_dir>> fakes;
    std::vector<background_program> runs;
    temp_dir capture;
    for (const auto& c : cases) {
      fakes.push_back(std::make_unique<temp_dir>());
      runs.push_back(start_in_mounts(faked_meminfo(*fakes.back(), c.available_kib, c.swap_free_kib), call,
                                     "run" + std::to_string(runs.size()), dir, capture, threads));
    }
    for (std::size_t i = 0; i < runs.size(); ++i) {
      const auto& c = cases[i];
      const program_result r = end_of(runs[i]);
      EXPECT_EQ(outcome_of(r), c.expected)
          << call.program << ", " << c.label << ": " << c.available_kib << " KiB available, "
          << c.swap_free_kib << " KiB of swap free, " << need_kib << " KiB needed: " << described(r);
    }
  }
}
