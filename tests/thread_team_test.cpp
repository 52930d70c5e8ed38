// The team of threads a run takes: the user's OMP_NUM_THREADS or, unset, the
// processors the run may use (its affinity mask within its cgroup CPU quota),
// never more than those. The CPU quota is read from files laid out as the
// kernel lays them out below a directory of the test's own. The programs run
// as a user runs them, with a small library preloaded that counts the
// threads they create (thread_census.cpp), so that the test sees the team a
// run really had; busy processes of the test's own stand for the other jobs
// of a shared machine, and a private mount namespace shows a program the
// test's own cgroup files in place of /proc/self/cgroup and mountinfo.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "background_program.hpp"
#include "memory_message.hpp"
#include "numerics/cpu_quota.hpp"
#include "private_mounts.hpp"
#include "program_runner.hpp"
#include "sanitizer_build.hpp"

using namespace vantrel_internal;
using namespace test_support;
namespace fs = std::filesystem;

namespace {

const double unlimited = std::numeric_limits<double>::infinity();

// ---- Cgroup files ------------------------------------------------------------------

using file_list = std::vector<std::pair<std::string, std::string>>;  // path, text

// /proc/self/cgroup and /proc/self/mountinfo of a machine with v1 hierarchies
// (cpu and cpuacct mounted together, memory) and v2 at `top`/unified, the
// process in /jobs/job7 of each; `top` stands for /sys/fs/cgroup.
file_list hybrid_machine(const std::string& top) {
  return {{"/proc/self/cgroup", "5:memory:/jobs/job7\n2:cpu,cpuacct:/jobs/job7\n0::/jobs/job7\n"},
          {"/proc/self/mountinfo",
           "31 22 0:28 / " + top + " rw,relatime - tmpfs tmpfs rw,mode=755\n" + "32 31 0:29 / " + top +
               "/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n" + "35 31 0:32 / " + top +
               "/memory rw,relatime - cgroup cgroup rw,memory\n" + "41 31 0:38 / " + top +
               "/unified rw,relatime - cgroup2 cgroup2 rw\n"}};
}

// The same with cgroup v2 alone, at `top`.
file_list v2_machine(const std::string& top) {
  return {{"/proc/self/cgroup", "0::/jobs/job7\n"},
          {"/proc/self/mountinfo", "31 22 0:28 / " + top +
                                       " rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
                                       "rw,nsdelegate,memory_recursiveprot\n"}};
}

file_list operator+(file_list a, const file_list& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A v1 quota at a cgroup below the cpu hierarchy ("" for its root).
file_list v1_quota(const std::string& top, const std::string& cgroup, const std::string& quota,
                   const std::string& period = "100000") {
  const std::string directory = top + "/cpu,cpuacct" + cgroup + "/";
  return {{directory + "cpu.cfs_quota_us", quota + "\n"}, {directory + "cpu.cfs_period_us", period + "\n"}};
}

// A v2 cpu.max at a cgroup below the v2 hierarchy's directory.
file_list v2_quota(const std::string& v2_top, const std::string& cgroup, const std::string& cpu_max) {
  return {{v2_top + cgroup + "/cpu.max", cpu_max + "\n"}};
}

// Writes each file below `root`, making the directories on the way.
void place(const std::string& root, const file_list& files) {
  for (const auto& [path, text] : files) {
    const fs::path file = fs::path(root + path);
    fs::create_directories(file.parent_path());
    write_file(file.string(), text);
  }
}

struct quota_case {
  const char* label;
  file_list files;
  double processors;  // infinite: no quota
};

// The cases below `top`, which stands for /sys/fs/cgroup.
std::vector<quota_case> quota_cases(const std::string& top) {
  const std::string unified = top + "/unified";
  return {
      {"no cpu cgroup", {{"/proc/self/cgroup", ""}}, unlimited},
      {"v1, no quota", hybrid_machine(top) + v1_quota(top, "/jobs/job7", "-1"), unlimited},
      {"v1, 2 processors", hybrid_machine(top) + v1_quota(top, "/jobs/job7", "200000"), 2},
      {"v1, a period of its own", hybrid_machine(top) + v1_quota(top, "/jobs/job7", "50000", "20000"), 2.5},
      {"v1, a tighter parent",
       hybrid_machine(top) + v1_quota(top, "/jobs/job7", "300000") + v1_quota(top, "/jobs", "150000"), 1.5},
      {"v1, a looser parent",
       hybrid_machine(top) + v1_quota(top, "/jobs/job7", "300000") + v1_quota(top, "/jobs", "600000"), 3},
      {"v1, the hierarchy's root limited", hybrid_machine(top) + v1_quota(top, "", "400000"), 4},
      {"v2, no quota", v2_machine(top) + v2_quota(top, "/jobs/job7", "max 100000"), unlimited},
      {"v2, 1.5 processors", v2_machine(top) + v2_quota(top, "/jobs/job7", "150000 100000"), 1.5},
      {"v2, a tighter parent",
       v2_machine(top) + v2_quota(top, "/jobs/job7", "max 100000") + v2_quota(top, "/jobs", "250000 100000"),
       2.5},
      {"v2, a period of its own", v2_machine(top) + v2_quota(top, "/jobs/job7", "100000 40000"), 2.5},
      {"v2 in a cgroup namespace: the mount shows the job's cgroup as /",
       file_list{{"/proc/self/cgroup", "0::/\n"}, v2_machine(top)[1]} + v2_quota(top, "", "300000 100000"),
       3},
      {"v1 and v2 both limited: the tighter counts",
       hybrid_machine(top) + v1_quota(top, "/jobs/job7", "300000") +
           v2_quota(unified, "/jobs/job7", "200000 100000"),
       2},
      {"v1 files where v2 is mounted are not read",
       v2_machine(top) + file_list{{top + "/jobs/job7/cpu.cfs_quota_us", "100000\n"},
                                   {top + "/jobs/job7/cpu.cfs_period_us", "100000\n"}},
       unlimited},
      {"a quota that is no number", v2_machine(top) + v2_quota(top, "/jobs/job7", "lots 100000"), unlimited},
  };
}

// ---- Runs with their team counted -------------------------------------------------

// The processors this test may use, by number.
std::vector<int> own_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> processors;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return processors;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) processors.push_back(cpu);
  return processors;
}

// Processes that keep a processor busy each until the object goes: one on
// each of the processors given.
class busy_processes {
 public:
  explicit busy_processes(const std::vector<int>& processors) {
    for (const int processor : processors) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Gone with the test, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(processor, &set);
        sched_setaffinity(0, sizeof set, &set);
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
    // Each is running before the program starts.
    usleep(100000);
  }
  ~busy_processes() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  busy_processes(const busy_processes&) = delete;
  busy_processes& operator=(const busy_processes&) = delete;

 private:
  std::vector<pid_t> pids_;
};

// How a run is started: its environment beside the census (NAME=value), the
// processors taskset confines it to (none: the test's own), and a shell's
// settings before it (ulimit).
struct run_setting {
  std::vector<std::string> environment;
  std::vector<int> processors;
  std::string shell_setup;
};

struct team_run {
  program_result result;
  int threads;  // the team the run had; 0 when the census was not written
};

std::string processor_list(const std::vector<int>& processors) {
  std::string list;
  for (const int p : processors) list += (list.empty() ? "" : ",") + std::to_string(p);
  return list;
}

// The command line (program first) that starts `program` as set, with the
// census preloaded and the OpenMP settings of the test's own environment
// cleared.
std::vector<std::string> command_line(const std::string& program, const std::vector<std::string>& args,
                                      const run_setting& setting, const std::string& census) {
  std::vector<std::string> line;
  if (!setting.shell_setup.empty())
    line = {"/bin/sh", "-c", setting.shell_setup + "; exec \"$0\" \"$@\"", "/usr/bin/env"};
  else
    line = {"/usr/bin/env"};
  for (const char* name : {"OMP_NUM_THREADS", "OMP_THREAD_LIMIT", "OMP_DYNAMIC", "OMP_STACKSIZE"}) {
    line.push_back("-u");
    line.push_back(name);
  }
  line.push_back("LD_PRELOAD=" VANTREL_THREAD_CENSUS_LIBRARY);
  line.push_back("VANTREL_THREAD_CENSUS=" + census);
  if (built_with_address_sanitizer()) {
    // The sanitizer's run-time library is not the first one loaded.
    const char* options = std::getenv("ASAN_OPTIONS");
    line.push_back(std::string("ASAN_OPTIONS=") + (options ? options : "") + ":verify_asan_link_order=0");
  }
  line.insert(line.end(), setting.environment.begin(), setting.environment.end());
  if (!setting.processors.empty()) {
    line.push_back("/usr/bin/taskset");
    line.push_back("-c");
    line.push_back(processor_list(setting.processors));
  }
  line.push_back(bin_path(program));
  line.insert(line.end(), args.begin(), args.end());
  return line;
}

// Runs `program` in `dir` as set; in a private mount namespace when `mounts`
// are given.
team_run run_counted(const std::string& program, const std::vector<std::string>& args, const temp_dir& dir,
                     const run_setting& setting, const std::vector<bind_mount>& mounts = {}) {
  temp_dir capture;
  const std::string census = capture / "census";
  std::vector<std::string> line = command_line(program, args, setting, census);
  const std::string first = line.front();
  line.erase(line.begin());
  const background_program p = mounts.empty()
                                   ? start_program(first, line, dir.path(), capture.path())
                                   : start_with_mounts(mounts, first, line, dir.path(), capture.path());
  const int wstatus = wait_for(p).wstatus;
  team_run run{{read_file(p.out_path), read_file(p.err_path), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1},
               0};
  if (file_exists(census)) run.threads = std::stoi(read_file(census));
  return run;
}

struct program_call {
  std::string program;
  std::vector<std::string> args;
};

// The focus and radiation programs on a 3 x 1 x 1 grid with a 3 x 5 pupil,
// and arrtext on an array large enough to give every processor work: a
// parallel region of the array file format takes no more threads than it has
// pieces (16384 values) to write or chunks (32 kB of text) to read.
const std::vector<program_call> programs = {
    {"uniform_focus", {"p.dat", "run"}},
    {"stored_focus_radiation", {"p.dat", "run"}},
    {"arrtext", {"a.bar", "1", "n"}},
};

void write_inputs(const temp_dir& dir) {
  const std::string record = "0.8 1000 3 1 1 3 5 -1 1 0 0.5 0 0.5 0 1.0471975511965976 0 6.283185307179586\n";
  write_file(dir / "p.dat", record);
  const std::string focus = "3 x 1 x 1\n[     (1,0)     (0,0)     (0,0) ]\n";
  fs::create_directories(dir / "successive/focus1_lambda_0.8");
  for (const char* c : {"x", "y", "z"})
    write_file(dir / "successive/focus1_lambda_0.8/E_focus_" + c + ".bar", focus);
  const int count = 32768 * static_cast<int>(own_processors().size());
  std::string values = std::to_string(count) + "\n[ ";
  for (int i = 0; i < count; ++i) values += std::to_string(i % 10) + " ";
  write_file(dir / "a.bar", values + "]\n");
}

// Runs every program as set and checks that each ran to its end with a team
// of `threads`.
void expect_team(const run_setting& setting, int threads, const std::vector<bind_mount>& mounts = {}) {
  temp_dir dir;
  write_inputs(dir);
  for (const program_call& call : programs) {
    const team_run run = run_counted(call.program, call.args, dir, setting, mounts);
    EXPECT_EQ(run.result.status, 0) << call.program << ": " << run.result.err;
    EXPECT_EQ(run.threads, threads) << call.program;
  }
}

std::string count_setting(int threads) { return "OMP_NUM_THREADS=" + std::to_string(threads); }

}  // namespace

// ---- The CPU quota, from the files --------------------------------------------------

TEST(CpuQuota, TheTightestLevelOfTheProcessCgroups) {
  for (const quota_case& c : quota_cases("/sys/fs/cgroup")) {
    SCOPED_TRACE(c.label);
    temp_dir root;
    place(root.path(), c.files);
    const double processors = cgroup_cpu_quota(root.path());
    if (std::isinf(c.processors))
      EXPECT_TRUE(std::isinf(processors)) << processors;
    else
      EXPECT_DOUBLE_EQ(processors, c.processors);
  }
}

// ---- The team of a run ---------------------------------------------------------------

// Unset: a thread on every processor of the run.
TEST(ThreadTeam, EveryProcessorWhenTheCountIsUnset) {
  expect_team({}, static_cast<int>(own_processors().size()));
}

// Confined to two processors (taskset, as a cpuset cgroup or a cluster
// scheduler would) while other processes keep every other processor busy,
// the run takes its two; the user's larger count too.
TEST(ThreadTeam, TheAffinityMaskBoundsTheTeamBesideBusyProcessors) {
  const std::vector<int> processors = own_processors();
  if (processors.size() < 3) GTEST_SKIP() << "needs three processors or more";
  const std::vector<int> run_on(processors.begin(), processors.begin() + 2);
  const busy_processes busy(std::vector<int>(processors.begin() + 2, processors.end()));
  expect_team({{}, run_on, ""}, 2);
  expect_team({{count_setting(static_cast<int>(processors.size()))}, run_on, ""}, 2);
}

// The user's count holds while other processes keep processors busy, and
// below the processors of the run; OMP_THREAD_LIMIT bounds it as OpenMP says.
TEST(ThreadTeam, TheUsersCountIsKeptBesideBusyProcessors) {
  const std::vector<int> processors = own_processors();
  if (processors.size() < 3) GTEST_SKIP() << "needs three processors or more";
  const int all = static_cast<int>(processors.size());
  const busy_processes busy(std::vector<int>(processors.begin() + 2, processors.end()));
  expect_team({{count_setting(all)}, {}, ""}, all);
  expect_team({{count_setting(all - 1)}, {}, ""}, all - 1);
  expect_team({{count_setting(all), "OMP_THREAD_LIMIT=2"}, {}, ""}, 2);
}

namespace {

// The files of a case made where a program sees them: the cgroup files at
// their paths below `fake`, the stand-ins of /proc/self/cgroup and mountinfo
// in `fake` too; and the mounts that show those to the program.
std::vector<bind_mount> cgroup_mounts(const temp_dir& fake, const file_list& files) {
  for (const auto& [path, text] : files) {
    const bool own_file = path.compare(0, 11, "/proc/self/") == 0;
    place(own_file ? fake.path() : "", {{path, text}});
  }
  return {{fake / "proc/self/cgroup", "/proc/self/cgroup"},
          {fake / "proc/self/mountinfo", "/proc/self/mountinfo"}};
}

using machine_files = std::function<file_list(const std::string& top)>;

}  // namespace

// A cgroup CPU quota, tightest along the cgroup's ancestors and rounded up,
// bounds the team, the user's count too; at least one thread.
TEST(ThreadTeam, TheCgroupCpuQuotaBoundsTheTeam) {
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  const int all = static_cast<int>(own_processors().size());
  if (all < 4) GTEST_SKIP() << "needs four processors or more";
  const machine_files v1_tighter_parent = [](const std::string& top) {
    return hybrid_machine(top) + v1_quota(top, "/jobs/job7", "300000") + v1_quota(top, "/jobs", "150000");
  };
  const struct {
    const char* label;
    machine_files files;
    std::vector<std::string> environment;
    int threads;
  } runs[] = {
      {"v1, 3 processors, the parent 1.5", v1_tighter_parent, {}, 2},
      {"v1 as above, OMP_NUM_THREADS on every processor", v1_tighter_parent, {count_setting(all)}, 2},
      {"v2, no quota, the parent 2.5",
       [](const std::string& top) {
         return v2_machine(top) + v2_quota(top, "/jobs/job7", "max 100000") +
                v2_quota(top, "/jobs", "250000 100000");
       },
       {},
       3},
      {"v1 and v2 without a quota",
       [](const std::string& top) {
         return hybrid_machine(top) + v1_quota(top, "/jobs/job7", "-1") +
                v2_quota(top + "/unified", "/jobs/job7", "max 100000");
       },
       {},
       all},
      {"v1, a tenth of a processor",
       [](const std::string& top) { return hybrid_machine(top) + v1_quota(top, "/jobs/job7", "10000"); },
       {},
       1},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.label);
    temp_dir fake;
    expect_team({run.environment, {}, ""}, run.threads,
                cgroup_mounts(fake, run.files(fake / "sys/fs/cgroup")));
  }
}

// The memory check counts the stacks of the team the run takes: under a
// quota of two processors one worker's stack of 1 GiB fits an address space
// of 3 GB; a team on every processor of four or more would need three.
TEST(ThreadTeam, TheMemoryCheckCountsTheTeamTheRunTakes) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
  if (!private_mounts_possible()) GTEST_SKIP() << "this machine cannot make a private mount namespace";
  if (own_processors().size() < 4) GTEST_SKIP() << "needs four processors or more";
  temp_dir dir;
  write_inputs(dir);
  const run_setting setting = {{"OMP_STACKSIZE=1G"}, {}, "ulimit -v 3000000"};
  for (const auto& [quota, threads] : {std::pair{"200000", 2}, std::pair{"-1", 0}}) {
    SCOPED_TRACE(std::string("quota ") + quota);
    temp_dir fake;
    const std::string top = fake / "sys/fs/cgroup";
    const std::vector<bind_mount> mounts =
        cgroup_mounts(fake, hybrid_machine(top) + v1_quota(top, "/jobs/job7", quota));
    const team_run run = run_counted("uniform_focus", {"p.dat", "run"}, dir, setting, mounts);
    if (threads > 0) {
      EXPECT_EQ(run.result.status, 0) << run.result.err;
      EXPECT_EQ(run.threads, threads);
    } else {
      EXPECT_EQ(run.result.status, 255);
      EXPECT_TRUE(is_memory_refusal(run.result.err)) << run.result.err;
    }
  }
}
