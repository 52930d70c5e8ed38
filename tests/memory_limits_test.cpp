// What the programs read as the memory a run may still take, from files
// laid out as the kernel lays them out below a directory of the test's own
// (/proc/meminfo, /proc/self/cgroup, /proc/self/mountinfo and the cgroup
// files of v1 and v2 hierarchies), and the decision at its boundary: a run
// needing a byte more than there is is refused, one that fits exactly is not,
// under an address-space limit beside what the process has mapped already.
#include "programs/memory_limits.hpp"

#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "numerics/result_file.hpp"
#include "process_pages.hpp"
#include "program_runner.hpp"
#include "programs/cgroup_memory.hpp"
#include "programs/program_frame.hpp"
#include "sanitizer_build.hpp"

using namespace vantrel_internal;

using namespace test_support;
namespace fs = std::filesystem;

namespace {

const double unlimited = std::numeric_limits<double>::infinity();
const double mib = 1 << 20;

// Writes `text` at `path` below `root`, making the directories on the way.
void place(const temp_dir& root, const std::string& path, const std::string& text) {
  const fs::path file = fs::path(root.path()) / path.substr(1);
  fs::create_directories(file.parent_path());
  write_file(file.string(), text);
}

std::string bytes_text(double bytes) { return std::to_string(static_cast<long long>(bytes)) + "\n"; }

// mountinfo lines of a machine with cgroup v2 at /sys/fs/cgroup, or of one
// with v1 hierarchies (memory among them) and v2 at /sys/fs/cgroup/unified.
const std::string v2_mountinfo =
    "21 27 0:20 / /proc rw,relatime - proc proc rw\n"
    "31 22 0:28 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 "
    "rw,nsdelegate,memory_recursiveprot\n";
const std::string hybrid_mountinfo =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
const std::string v2_cgroup = "0::/jobs/job7\n";
const std::string hybrid_cgroup = "4:memory:/jobs/job7\n2:cpu:/\n0::/\n";

struct room_case {
  const char* label;
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, text
  double swap_free;
  double room;
};

}  // namespace

TEST(MemoryLimits, CgroupRoomIsTheTightestLevelOfTheProcessCgroups) {
  const std::string job = "/sys/fs/cgroup/jobs/job7/";
  const std::string jobs = "/sys/fs/cgroup/jobs/";
  const std::string v1_job = "/sys/fs/cgroup/memory/jobs/job7/";
  const std::vector<room_case> cases = {
      {"no memory cgroup", {{"/proc/self/cgroup", ""}}, 0, unlimited},
      {"v2, no limit files",
       {{"/proc/self/cgroup", v2_cgroup}, {"/proc/self/mountinfo", v2_mountinfo}},
       0,
       unlimited},
      {"v2, limit max",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.max", "max\n"},
        {job + "memory.current", bytes_text(10 * mib)}},
       0,
       unlimited},
      {"v2, 80 MiB with 10 MiB in use",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.max", bytes_text(80 * mib)},
        {job + "memory.current", bytes_text(10 * mib)}},
       0,
       70 * mib},
      {"v2, an ancestor tighter",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.max", bytes_text(80 * mib)},
        {job + "memory.current", bytes_text(10 * mib)},
        {jobs + "memory.max", bytes_text(50 * mib)},
        {jobs + "memory.current", bytes_text(30 * mib)}},
       0,
       20 * mib},
      {"v2, the hierarchy's root limited",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {"/sys/fs/cgroup/memory.max", bytes_text(40 * mib)},
        {"/sys/fs/cgroup/memory.current", bytes_text(30 * mib)}},
       0,
       10 * mib},
      {"v2, swap within memory.swap.max",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.max", bytes_text(80 * mib)},
        {job + "memory.current", bytes_text(10 * mib)},
        {job + "memory.swap.max", bytes_text(30 * mib)},
        {job + "memory.swap.current", bytes_text(5 * mib)}},
       100 * mib,
       95 * mib},
      {"v2, swap beyond what the machine has free",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.max", bytes_text(80 * mib)},
        {job + "memory.current", bytes_text(10 * mib)}},
       8 * mib,
       78 * mib},
      {"v2 in a cgroup namespace: the mount shows the job's cgroup as /",
       {{"/proc/self/cgroup", "0::/\n"},
        {"/proc/self/mountinfo", v2_mountinfo},
        {"/sys/fs/cgroup/memory.max", bytes_text(80 * mib)},
        {"/sys/fs/cgroup/memory.current", bytes_text(10 * mib)}},
       0,
       70 * mib},
      {"v2 mounted from the job's cgroup",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", "31 22 0:28 /jobs/job7 /cg rw - cgroup2 cgroup2 rw\n"},
        {"/cg/memory.max", bytes_text(80 * mib)},
        {"/cg/memory.current", bytes_text(10 * mib)}},
       0,
       70 * mib},
      {"v2 mounted at a path with a blank",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", "31 22 0:28 / /my\\040cgroups rw - cgroup2 cgroup2 rw\n"},
        {"/my cgroups/jobs/job7/memory.max", bytes_text(80 * mib)},
        {"/my cgroups/jobs/job7/memory.current", bytes_text(10 * mib)}},
       0,
       70 * mib},
      {"v1, 80 MiB with 10 MiB in use",
       {{"/proc/self/cgroup", hybrid_cgroup},
        {"/proc/self/mountinfo", hybrid_mountinfo},
        {v1_job + "memory.limit_in_bytes", bytes_text(80 * mib)},
        {v1_job + "memory.usage_in_bytes", bytes_text(10 * mib)}},
       0,
       70 * mib},
      {"v1 without a limit",
       {{"/proc/self/cgroup", hybrid_cgroup},
        {"/proc/self/mountinfo", hybrid_mountinfo},
        {v1_job + "memory.limit_in_bytes", "9223372036854771712\n"},
        {v1_job + "memory.usage_in_bytes", bytes_text(10 * mib)}},
       0,
       9223372036854771712.0 - 10 * mib},
      {"v1, swap within memory.memsw.limit_in_bytes",
       {{"/proc/self/cgroup", hybrid_cgroup},
        {"/proc/self/mountinfo", hybrid_mountinfo},
        {v1_job + "memory.limit_in_bytes", bytes_text(80 * mib)},
        {v1_job + "memory.usage_in_bytes", bytes_text(10 * mib)},
        {v1_job + "memory.memsw.limit_in_bytes", bytes_text(100 * mib)},
        {v1_job + "memory.memsw.usage_in_bytes", bytes_text(12 * mib)},
        {v1_job + "memory.stat", "cache 3\ntotal_inactive_file " + bytes_text(2 * mib)}},
       50 * mib,
       90 * mib},
      {"v1 and v2 both limited: the tighter counts",
       {{"/proc/self/cgroup", "4:memory:/jobs/job7\n0::/jobs/job7\n"},
        {"/proc/self/mountinfo", hybrid_mountinfo},
        {v1_job + "memory.limit_in_bytes", bytes_text(80 * mib)},
        {v1_job + "memory.usage_in_bytes", bytes_text(10 * mib)},
        {"/sys/fs/cgroup/unified/jobs/job7/memory.max", bytes_text(60 * mib)},
        {"/sys/fs/cgroup/unified/jobs/job7/memory.current", bytes_text(10 * mib)}},
       0,
       50 * mib},
      {"v1 files where v2 is mounted are not read",
       {{"/proc/self/cgroup", v2_cgroup},
        {"/proc/self/mountinfo", v2_mountinfo},
        {job + "memory.limit_in_bytes", bytes_text(20 * mib)},
        {job + "memory.usage_in_bytes", bytes_text(10 * mib)}},
       0,
       unlimited},
  };
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir root;
    for (const auto& [path, text] : c.files) place(root, path, text);
    const double room = cgroup_memory_room(c.swap_free, root.path());
    if (std::isinf(c.room))
      EXPECT_TRUE(std::isinf(room)) << room / mib << " MiB";
    else
      EXPECT_DOUBLE_EQ(room, c.room) << room / mib << " MiB against " << c.room / mib << " MiB";
  }
}

// Page cache that the kernel can reclaim at once is room: file pages,
// active or inactive, that are neither dirty nor being written back. The
// cgroup's limit is 80 MiB with 70 MiB in use; v1 counts the cgroup with its
// descendants (the total_ entries).
TEST(MemoryLimits, ReclaimablePageCacheIsRoom) {
  const std::string job = "/sys/fs/cgroup/jobs/job7/";
  const std::string v1_job = "/sys/fs/cgroup/memory/jobs/job7/";
  const auto v2_files = [&](const std::string& stat) -> std::vector<std::pair<std::string, std::string>> {
    return {{"/proc/self/cgroup", v2_cgroup},
            {"/proc/self/mountinfo", v2_mountinfo},
            {job + "memory.max", bytes_text(80 * mib)},
            {job + "memory.current", bytes_text(70 * mib)},
            {job + "memory.stat", stat}};
  };
  const auto v1_files = [&](const std::string& stat) -> std::vector<std::pair<std::string, std::string>> {
    return {{"/proc/self/cgroup", hybrid_cgroup},
            {"/proc/self/mountinfo", hybrid_mountinfo},
            {v1_job + "memory.limit_in_bytes", bytes_text(80 * mib)},
            {v1_job + "memory.usage_in_bytes", bytes_text(70 * mib)},
            {v1_job + "memory.stat", stat}};
  };
  const auto entry = [](const char* name, double bytes) {
    return std::string(name) + " " + bytes_text(bytes);
  };
  const std::vector<room_case> cases = {
      {"v2, no file pages", v2_files("anon " + bytes_text(70 * mib)), 0, 10 * mib},
      {"v2, clean file pages, active and inactive",
       v2_files(entry("anon", 40 * mib) + entry("file", 30 * mib) + entry("active_file", 20 * mib) +
                entry("inactive_file", 10 * mib) + entry("file_dirty", 0) + entry("file_writeback", 0)),
       0, 40 * mib},
      {"v2, dirty pages and pages under writeback are not room",
       v2_files(entry("file", 30 * mib) + entry("active_file", 20 * mib) + entry("inactive_file", 10 * mib) +
                entry("file_dirty", 8 * mib) + entry("file_writeback", 2 * mib)),
       0, 30 * mib},
      {"v2, every file page dirty",
       v2_files(entry("file", 30 * mib) + entry("file_dirty", 30 * mib) + entry("file_writeback", 0)), 0,
       10 * mib},
      {"v1, clean file pages, active and inactive",
       v1_files(entry("cache", 30 * mib) + entry("inactive_file", mib) + entry("active_file", mib) +
                entry("total_cache", 30 * mib) + entry("total_inactive_file", 10 * mib) +
                entry("total_active_file", 20 * mib) + entry("total_dirty", 0) + entry("total_writeback", 0)),
       0, 40 * mib},
      {"v1, dirty pages and pages under writeback are not room",
       v1_files(entry("dirty", mib) + entry("total_inactive_file", 10 * mib) +
                entry("total_active_file", 20 * mib) + entry("total_dirty", 8 * mib) +
                entry("total_writeback", 2 * mib)),
       0, 30 * mib},
  };
  for (const room_case& c : cases) {
    SCOPED_TRACE(c.label);
    temp_dir root;
    for (const auto& [path, text] : c.files) place(root, path, text);
    EXPECT_DOUBLE_EQ(cgroup_memory_room(c.swap_free, root.path()), c.room);
  }
}

TEST(MemoryLimits, MeminfoGivesTheMachinesFigures) {
  temp_dir dir;
  write_file(dir / "meminfo",
             "MemTotal:       24681424 kB\nMemFree:        23283540 kB\nMemAvailable:   23424512 kB\n"
             "SwapTotal:       1000000 kB\nSwapFree:          65536 kB\n"
             "CommitLimit:    12340712 kB\nCommitted_AS:    2105660 kB\n");
  const meminfo_figures figures = read_meminfo(dir / "meminfo");
  EXPECT_DOUBLE_EQ(figures.available_bytes, 23424512 * 1024.0);
  EXPECT_DOUBLE_EQ(figures.swap_free_bytes, 64 * mib);
  EXPECT_DOUBLE_EQ(figures.total_bytes, 24681424 * 1024.0);
  EXPECT_DOUBLE_EQ(figures.swap_total_bytes, 1000000 * 1024.0);
  EXPECT_DOUBLE_EQ(figures.commit_limit_bytes, 12340712 * 1024.0);
  EXPECT_DOUBLE_EQ(figures.committed_bytes, 2105660 * 1024.0);
  // An older kernel without MemAvailable, or no file at all: no figure to hold a run against.
  write_file(dir / "old", "MemTotal: 1000 kB\nMemFree: 500 kB\n");
  EXPECT_TRUE(std::isinf(read_meminfo(dir / "old").available_bytes));
  EXPECT_TRUE(std::isinf(read_meminfo(dir / "none").available_bytes));
  EXPECT_TRUE(std::isinf(read_meminfo(dir / "none").commit_limit_bytes));
}

// What the kernel's overcommit modes let a thread's stack be: under the
// heuristic (0) no one mapping beyond memory and swap together; always (1)
// anything; strict (2) what is left below the commit limit, for all the run
// maps.
TEST(MemoryLimits, OvercommitModesBoundTheStacks) {
  meminfo_figures machine{};
  machine.total_bytes = 1000 * mib, machine.swap_total_bytes = 24 * mib;
  machine.commit_limit_bytes = 600 * mib, machine.committed_bytes = 100 * mib;
  const struct {
    int mode;
    double stack, commit;
  } cases[] = {{0, 1024 * mib, unlimited}, {1, unlimited, unlimited}, {2, unlimited, 500 * mib}};
  for (const auto& c : cases) {
    const overcommit_limits limits = overcommit_limits_of(c.mode, machine);
    EXPECT_EQ(limits.stack_bytes, c.stack) << "mode " << c.mode;
    EXPECT_EQ(limits.commit_bytes, c.commit) << "mode " << c.mode;
  }
}

// A run fits when its memory, its address space, each worker's stack and
// what it commits fit, to the byte; the worker threads' stacks count in
// address space (with their guard pages), as stacks and in the commit.
TEST(MemoryLimits, RunFitsUpToItsLastByte) {
  const memory_count arrays = {100 * mib, 120 * mib, 150 * mib};
  const worker_stack stack = {8 * mib, 4096};
  const int threads = 8;
  const memory_need need = run_need(arrays, threads, stack);
  EXPECT_DOUBLE_EQ(need.memory_bytes, 120 * mib + runtime_library_bytes);
  EXPECT_DOUBLE_EQ(need.address_space_bytes, 150 * mib + runtime_library_bytes + 7 * (8 * mib + 4096));
  EXPECT_DOUBLE_EQ(need.stack_bytes, 8 * mib);
  EXPECT_DOUBLE_EQ(need.commit_bytes, 150 * mib + runtime_library_bytes + 7 * 8 * mib);
  const memory_need alone = run_need(arrays, 1, stack);
  EXPECT_DOUBLE_EQ(alone.address_space_bytes, 150 * mib + runtime_library_bytes);
  EXPECT_DOUBLE_EQ(alone.stack_bytes, 0);

  const double u = unlimited;
  const struct {
    const char* label;
    memory_limits limits;
    bool fits;
  } cases[] = {
      {"all exactly",
       {need.memory_bytes, need.address_space_bytes, need.stack_bytes, need.commit_bytes},
       true},
      {"no limits", {u, u, u, u}, true},
      {"a byte of memory short", {need.memory_bytes - 1, u, u, u}, false},
      {"memory for half of it", {need.memory_bytes / 2, u, u, u}, false},
      {"a byte of address space short", {u, need.address_space_bytes - 1, u, u}, false},
      {"address space for the arrays but not the stacks",
       {u, arrays.mapped + runtime_library_bytes + 3 * (8 * mib + 4096), u, u},
       false},
      {"a stack a byte larger than the kernel commits", {u, u, 8 * mib - 1, u}, false},
      {"a byte of commit short", {u, u, u, need.commit_bytes - 1}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(fits(need, c.limits), c.fits) << c.label;
  // Without workers no stack is made.
  EXPECT_TRUE(fits(alone, {u, u, 4096, u}));
}

namespace {

// The memory check of a run whose arrays take `arrays`, on one thread, under
// an address-space limit of what the process maps at the check and the run's
// need, less `short_by` bytes. Ends the process: status 0 when the run is let
// through.
[[noreturn]] void check_under_a_limit_of_the_need(const memory_count& arrays, double short_by) {
  setenv("OMP_NUM_THREADS", "1", 1);
  omp_set_num_threads(1);
  // A first check: the files it reads find their buffers in the heap from now on.
  require_memory(arrays);
  const memory_need need = run_need(arrays, run_threads(), worker_stack_of_the_run());
  rlimit limit{};
  getrlimit(RLIMIT_AS, &limit);
  limit.rlim_cur = static_cast<rlim_t>(pages_now().mapped + need.address_space_bytes - short_by);
  if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(3);
  require_memory(arrays);
  _exit(0);
}

}  // namespace

// Under an address-space limit a run is let through when the limit holds what
// the process maps already and what the run needs beyond it, to the page.
TEST(MemoryLimits, AnAddressSpaceLimitHoldsWhatIsMappedAndTheNeed) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the address sanitizer reserves terabytes of address space";
  const memory_count arrays = {8 * mib, 10 * mib, 12 * mib};
  GTEST_FLAG_SET(death_test_style, "fast");
  EXPECT_EXIT(check_under_a_limit_of_the_need(arrays, 0), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(check_under_a_limit_of_the_need(arrays, 4096), testing::ExitedWithCode(255),
              "^Input error: Not enough memory for the arrays of this parameter record!\n");
}

// The refusal's figures: the first measure that does not fit, its need and
// its limit in MB or GB, to a tenth.
TEST(MemoryLimits, ShortfallFiguresInMegabytesOrGigabytes) {
  const double u = unlimited;
  const struct {
    memory_need need;
    memory_limits limits;
    const char* text;
  } cases[] = {
      {{96.3e9, 1e9, 0, 1e9},
       {21.8e9, u, u, u},
       "The record needs about 96.3 GB; this run may use 21.8 GB.\n"},
      {{150e6, 1e9, 0, 1e9}, {80e6, u, u, u}, "The record needs about 150.0 MB; this run may use 80.0 MB.\n"},
      {{1.2e9, 1e9, 0, 1e9},
       {999.94e6, u, u, u},
       "The record needs about 1.2 GB; this run may use 999.9 MB.\n"},
      {{1.2e9, 1e9, 0, 1e9},
       {999.95e6, u, u, u},
       "The record needs about 1.2 GB; this run may use 1.0 GB.\n"},
      {{1e6, 1e9, 0, 1e9}, {-5e6, u, u, u}, "The record needs about 1.0 MB; this run may use 0.0 MB.\n"},
      {{1e6, 2.5e9, 0, 1e9}, {u, 1.75e9, u, u}, "The record needs about 2.5 GB; this run may use 1.8 GB.\n"},
      {{1e6, 1e9, 107.4e9, 1e9},
       {u, u, 25.3e9, u},
       "The record needs about 107.4 GB; this run may use 25.3 GB.\n"},
      {{1e6, 1e9, 1e6, 750e6},
       {u, u, u, 700e6},
       "The record needs about 750.0 MB; this run may use 700.0 MB.\n"},
  };
  for (const auto& c : cases) {
    const std::optional<memory_shortfall> shortfall = shortfall_of(c.need, c.limits);
    ASSERT_TRUE(shortfall.has_value()) << c.text;
    EXPECT_EQ(shortfall_text(*shortfall), c.text);
  }
}

// OMP_STACKSIZE as GCC's OpenMP library reads it: blanks, a decimal number as
// strtoul reads it (a sign too), a unit b, k, m or g in either case, K when
// none, blanks; bytes that overflow an unsigned long make it invalid.
TEST(MemoryLimits, StackSizeSettingsAsOpenMpReadsThem) {
  const unsigned long k = 1024, m = k << 10, g = m << 10, most = ~0UL;
  const struct {
    const char* text;
    std::optional<unsigned long> bytes;  // none: invalid
  } cases[] = {
      {nullptr, std::nullopt},
      {"1M", m},
      {" 512 k ", 512 * k},
      {"\t2048\n", 2048 * k},
      {"3g", 3 * g},
      {"3G", 3 * g},
      {"65536B", 65536},
      {"1000b", 1000},
      {"+4M", 4 * m},
      {"4 M ", 4 * m},
      {"0", 0},
      {"M", 0},
      {"", std::nullopt},
      {"  ", std::nullopt},
      {"4MB", std::nullopt},
      {"4 M B", std::nullopt},
      {"12Q", std::nullopt},
      {"1.5M", std::nullopt},
      {"0x10", std::nullopt},
      {"18014398509481983", most - 1023},
      {"18014398509481984", std::nullopt},
      {"17179869183G", most - g + 1},
      {"17179869184G", std::nullopt},
      {"18446744073709551615", std::nullopt},
      {"18446744073709551615b", most},
      {"18446744073709551616b", std::nullopt},
      {"-1", std::nullopt},
      {"-1b", most},
  };
  for (const auto& c : cases) {
    const std::optional<unsigned long> bytes = stack_size_setting(c.text);
    const std::string label = c.text ? std::string("\"") + c.text + "\"" : "(unset)";
    EXPECT_EQ(bytes.has_value(), c.bytes.has_value()) << label;
    if (bytes && c.bytes) {
      EXPECT_EQ(*bytes, *c.bytes) << label;
    }
  }
}

// The stack of a worker thread as OMP_STACKSIZE sets it or, when that is
// unset or invalid, GOMP_STACKSIZE; a thread's default for a size no thread
// can take (below 16 KiB) and when neither is set; whole pages, and a guard
// page beside it.
TEST(MemoryLimits, WorkerStacksAsOpenMpSizesThem) {
  const double page = 4096;
  const struct {
    const char *omp, *gomp;
    std::optional<double> stack;  // none: the default
  } cases[] = {
      {nullptr, nullptr, std::nullopt},
      {"1M", nullptr, mib},
      {"2048", nullptr, 2048 * 1024.0},
      {"16384b", nullptr, 16384},
      {"16385b", nullptr, 20480},
      {"1000b", nullptr, std::nullopt},
      {"0", nullptr, std::nullopt},
      {"12Q", nullptr, std::nullopt},
      {"18446744073709551615", nullptr, std::nullopt},
      {"-1b", nullptr, 18446744073709551615.0},
      {nullptr, "4M", 4 * mib},
      {"1M", "4M", mib},
      {"12Q", "4M", 4 * mib},
      {"18446744073709551615", "4M", 4 * mib},
      {"1000b", "4M", std::nullopt},
  };
  unsetenv("OMP_STACKSIZE");
  unsetenv("GOMP_STACKSIZE");
  const worker_stack default_stack = worker_stack_of_the_run();
  EXPECT_EQ(default_stack.guard_bytes, page);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.omp ? c.omp : "(unset)") + ", " + (c.gomp ? c.gomp : "(unset)"));
    c.omp ? setenv("OMP_STACKSIZE", c.omp, 1) : unsetenv("OMP_STACKSIZE");
    c.gomp ? setenv("GOMP_STACKSIZE", c.gomp, 1) : unsetenv("GOMP_STACKSIZE");
    const worker_stack stack = worker_stack_of_the_run();
    EXPECT_DOUBLE_EQ(stack.size_bytes, c.stack ? *c.stack : default_stack.size_bytes);
    EXPECT_DOUBLE_EQ(stack.guard_bytes, page);
  }
  unsetenv("OMP_STACKSIZE");
  unsetenv("GOMP_STACKSIZE");
}

namespace {

void* volatile allocated = nullptr;

// More than any machine can give.
void impossible_allocation() { allocated = ::operator new (std::size_t{1} << 60); }

void every_thread_runs_out_of_memory() {
#pragma omp parallel num_threads(8)
  {
#pragma omp barrier
    impossible_allocation();
  }
}

}  // namespace

// Every thread of a parallel region runs out of memory at once: the run ends
// with one message and status -1.
TEST(OutOfMemory, ThreadsRunningOutTogetherEndTheRunOnce) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the address sanitizer ends a failed allocation itself";
  // The frame's handler is the program's from its start on.
  EXPECT_EQ(std::get_new_handler(), &out_of_memory);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(every_thread_runs_out_of_memory(), testing::ExitedWithCode(255),
              "^Input error: Not enough memory for the arrays of this parameter record!\n$");
}

// Running out of memory while a result file is written leaves no temporary
// file, and no file of that name.
TEST(OutOfMemory, TheResultFileBeingWrittenIsRemoved) {
  if (built_with_address_sanitizer()) GTEST_SKIP() << "the address sanitizer ends a failed allocation itself";
  temp_dir dir;
  EXPECT_EXIT(
      {
        std::ofstream out;
        write_result_file(out, dir / "E_focus_x.bar", [](std::ostream& text) {
          text << "3 x 1 x 1\n[";
          impossible_allocation();
        });
      },
      testing::ExitedWithCode(255),
      "^Input error: Not enough memory for the arrays of this parameter record!\n$");
  EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>());
}
