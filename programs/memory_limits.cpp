/*
 * Gathers the limits that a run's memory must fit and compares a run's need against them.
 * current_memory_limits combines /proc/meminfo, the cgroup room, the address space left under
 * RLIMIT_AS and the overcommit mode into four limits. run_need turns an array count, a thread
 * count and the worker stack (from OMP_STACKSIZE or the thread defaults) into the four matching
 * needs. shortfall_of returns the first need that exceeds its limit, and shortfall_text puts it
 * into words.
 */
#include "programs/memory_limits.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

#include "programs/cgroup_memory.hpp"

using namespace vantrel_internal;

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
// Stacks are rounded to this size, and guarded with it by default, rather than with the system's
// page size.
constexpr double small_page = 4096;

enum overcommit_mode { heuristic = 0, always = 1, strict = 2 };

// The address space left below RLIMIT_AS: the limit less what the process
// maps now.
double address_space_left_bytes() {
  rlimit limit{};
  // A failed call, or no limit at all, leaves the address space unlimited.
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  std::ifstream statm("/proc/self/statm");
  double mapped_pages = 0;
  // The first field of statm is the total mapped size in pages. If it cannot be read, nothing
  // counts as mapped.
  statm >> mapped_pages;
  return static_cast<double>(limit.rlim_cur) - mapped_pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

int overcommit_mode_now() {
  std::ifstream in("/proc/sys/vm/overcommit_memory");
  int mode = always;
  in >> mode;
  // An unreadable setting counts as mode 1, which sets no limit.
  return in ? mode : always;
}

const char* skip_blanks(const char* text) {
  while (std::isspace(static_cast<unsigned char>(*text))) ++text;
  return text;
}

// The unit's shift, or -1 for a character that is no unit.
int unit_shift(char unit) {
  switch (std::tolower(static_cast<unsigned char>(unit))) {
    case 'b':
      return 0;
    case 'k':
      return 10;
    case 'm':
      return 20;
    case 'g':
      return 30;
    default:
      return -1;
  }
}

}  // namespace

meminfo_figures read_meminfo(const std::string& path) {
  std::ifstream meminfo(path);
  // Available memory and the commit limit start negative so that an absent line means no limit. An
  // absent total or swap line counts as zero.
  double available_kib = -1, swap_free_kib = 0, total_kib = 0, swap_total_kib = 0, commit_limit_kib = -1,
         committed_kib = 0;
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "MemAvailable:") available_kib = kib;
    if (key == "SwapFree:") swap_free_kib = kib;
    if (key == "MemTotal:") total_kib = kib;
    if (key == "SwapTotal:") swap_total_kib = kib;
    if (key == "CommitLimit:") commit_limit_kib = kib;
    if (key == "Committed_AS:") committed_kib = kib;
  }
  return {available_kib < 0 ? unlimited : available_kib * 1024.0,
          swap_free_kib * 1024.0,
          total_kib * 1024.0,
          swap_total_kib * 1024.0,
          commit_limit_kib < 0 ? unlimited : commit_limit_kib * 1024.0,
          committed_kib * 1024.0};
}

overcommit_limits overcommit_limits_of(int mode, const meminfo_figures& machine) {
  // The heuristic refuses one mapping larger than memory and swap together.
  if (mode == heuristic && machine.total_bytes > 0)
    return {machine.total_bytes + machine.swap_total_bytes, unlimited};
  // Under strict accounting, the room left to commit is CommitLimit less Committed_AS.
  if (mode == strict) return {unlimited, machine.commit_limit_bytes - machine.committed_bytes};
  return {unlimited, unlimited};
}

memory_limits current_memory_limits() {
  const meminfo_figures machine = read_meminfo("/proc/meminfo");
  const double memory = std::min(machine.available_bytes + machine.swap_free_bytes,
                                 cgroup_memory_room(machine.swap_free_bytes));
  const overcommit_limits overcommit = overcommit_limits_of(overcommit_mode_now(), machine);
  return {memory, address_space_left_bytes(), overcommit.stack_bytes, overcommit.commit_bytes};
}

// Reads a size in the OMP_STACKSIZE form: a number, then an optional B, K, M or G in either case,
// with blanks allowed around both and kilobytes when no unit is given. For example, "512" gives
// 524288 and "4m" gives 4194304.
std::optional<unsigned long> stack_size_setting(const char* text) {
  if (text == nullptr) return std::nullopt;
  const char* start = skip_blanks(text);
  if (*start == '\0') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const unsigned long value = std::strtoul(start, &end, 10);
  if (errno != 0) return std::nullopt;
  const char* rest = skip_blanks(end);
  int shift = 10;
  if (*rest != '\0') {
    shift = unit_shift(*rest);
    if (shift < 0 || *skip_blanks(rest + 1) != '\0') return std::nullopt;
  }
  // Shifting back gives the same value only when no high bit was pushed out; otherwise the size
  // overflows and is refused.
  if (((value << shift) >> shift) != value) return std::nullopt;
  return value << shift;
}

worker_stack worker_stack_of_the_run() {
  // 8 MiB and one small page are used when the thread defaults cannot be read.
  std::size_t size = std::size_t{8} << 20, guard = static_cast<std::size_t>(small_page);
  pthread_attr_t defaults;
  if (pthread_getattr_default_np(&defaults) == 0) {
    pthread_attr_getstacksize(&defaults, &size);
    pthread_attr_getguardsize(&defaults, &guard);
    pthread_attr_destroy(&defaults);
  }
  std::optional<unsigned long> setting = stack_size_setting(std::getenv("OMP_STACKSIZE"));
  if (!setting) setting = stack_size_setting(std::getenv("GOMP_STACKSIZE"));
  // OpenMP asks for the size it reads; one that a thread cannot take (below
  // the least stack) leaves the default.
  pthread_attr_t asked;
  if (setting && pthread_attr_init(&asked) == 0) {
    if (pthread_attr_setstacksize(&asked, *setting) == 0) size = *setting;
    pthread_attr_destroy(&asked);
  }
  // Rounded up to whole small pages, so a 10000-byte stack becomes 12288.
  return {std::ceil(static_cast<double>(size) / small_page) * small_page, static_cast<double>(guard)};
}

memory_need run_need(const memory_count& arrays, int threads, const worker_stack& stack) {
  // The main thread keeps its own stack, so only threads - 1 worker stacks are added. With 4
  // threads, an 8 MiB stack and a 4 KiB guard, the address space grows by 3 * 8392704 bytes and
  // the commit need by 3 * 8388608.
  const double workers = std::max(threads - 1, 0);
  const double mapped = arrays.mapped + runtime_library_bytes;
  return {arrays.resident + runtime_library_bytes, mapped + workers * (stack.size_bytes + stack.guard_bytes),
          workers > 0 ? stack.size_bytes : 0, mapped + workers * stack.size_bytes};
}

std::optional<memory_shortfall> shortfall_of(const memory_need& need, const memory_limits& limits) {
  // This order decides which limit the message names when several are exceeded. An infinite limit
  // is never exceeded.
  const memory_shortfall measures[] = {{need.memory_bytes, limits.memory_bytes},
                                       {need.address_space_bytes, limits.address_space_bytes},
                                       {need.stack_bytes, limits.stack_bytes},
                                       {need.commit_bytes, limits.commit_bytes}};
  for (const memory_shortfall& m : measures)
    if (m.need_bytes > m.limit_bytes) return m;
  return std::nullopt;
}

bool fits(const memory_need& need, const memory_limits& limits) { return !shortfall_of(need, limits); }

namespace {

// "96.3 GB", "512.0 MB".
std::string amount_text(double bytes) {
  // Uses decimal units. The cut at 999.95 keeps "1000.0 MB" from being printed, so 999.95e6 bytes
  // reads "1.0 GB".
  const double megabytes = std::max(bytes, 0.0) / 1e6;
  char text[64];
  if (megabytes < 999.95)
    std::snprintf(text, sizeof text, "%.1f MB", megabytes);
  else
    std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1e3);
  return text;
}

}  // namespace

std::string shortfall_text(const memory_shortfall& shortfall) {
  return "The record needs about " + amount_text(shortfall.need_bytes) + "; this run may use " +
         amount_text(shortfall.limit_bytes) + ".\n";
}
