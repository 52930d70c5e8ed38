#include "programs/memory_limits.hpp"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>

#include "programs/cgroup_memory.hpp"

using namespace vantrel_internal;

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
constexpr double small_page = 4096;

// The address space left below RLIMIT_AS: the limit less what the process
// maps now.
double address_space_left_bytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  std::ifstream statm("/proc/self/statm");
  double mapped_pages = 0;
  statm >> mapped_pages;
  return static_cast<double>(limit.rlim_cur) - mapped_pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

std::string_view without_blanks(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// OpenMP's stack size setting: a number and an optional unit B, K, M or G (K
// when there is none), with blanks around; nothing when the text is not one.
std::optional<double> stack_size_setting(const char* setting) {
  if (setting == nullptr) return std::nullopt;
  const std::string_view text = without_blanks(setting);
  unsigned long long number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  const std::string_view unit = without_blanks(text.substr(static_cast<std::size_t>(end - text.data())));
  if (unit.empty()) return static_cast<double>(number) * 1024;
  // Each unit 1024 times the one before.
  constexpr std::string_view units = "BKMG";
  const std::size_t power =
      unit.size() == 1 ? units.find(static_cast<char>(std::toupper(static_cast<unsigned char>(unit[0]))))
                       : std::string_view::npos;
  if (power == std::string_view::npos) return std::nullopt;
  const double scale = std::pow(1024.0, static_cast<double>(power));
  return static_cast<double>(number) * scale;
}

}  // namespace

meminfo_figures read_meminfo(const std::string& path) {
  std::ifstream meminfo(path);
  double available_kib = -1, swap_free_kib = 0;
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "MemAvailable:") available_kib = kib;
    if (key == "SwapFree:") swap_free_kib = kib;
  }
  if (available_kib < 0) return {unlimited, swap_free_kib * 1024.0};
  return {available_kib * 1024.0, swap_free_kib * 1024.0};
}

memory_limits current_memory_limits() {
  const meminfo_figures machine = read_meminfo("/proc/meminfo");
  const double memory = std::min(machine.available_bytes + machine.swap_free_bytes,
                                 cgroup_memory_room(machine.swap_free_bytes));
  return {memory, address_space_left_bytes()};
}

double worker_stack_bytes() {
  std::size_t stack = std::size_t{8} << 20, guard = static_cast<std::size_t>(small_page);
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_getguardsize(&attributes, &guard);
    pthread_attr_destroy(&attributes);
  }
  std::optional<double> setting = stack_size_setting(std::getenv("OMP_STACKSIZE"));
  if (!setting) setting = stack_size_setting(std::getenv("GOMP_STACKSIZE"));
  const double size = setting ? *setting : static_cast<double>(stack);
  return std::ceil(size / small_page) * small_page + static_cast<double>(guard);
}

memory_need run_need(const memory_count& arrays, int threads, double stack_bytes) {
  return {arrays.resident + runtime_library_bytes,
          arrays.mapped + runtime_library_bytes + std::max(threads - 1, 0) * stack_bytes};
}

bool fits(const memory_need& need, const memory_limits& limits) {
  return need.memory_bytes <= limits.memory_bytes && need.address_space_bytes <= limits.address_space_bytes;
}
