/*
 * Works out how many processors' worth of time the process may use. cgroup_hierarchies lists each
 * cpu hierarchy's directories, from the process's cgroup up to the mount, and level_quota reads
 * one level's quota and period. The smallest ratio over all levels wins.
 */
#include "numerics/cpu_quota.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <sstream>

#include "numerics/cgroup_files.hpp"

namespace vantrel_internal {

namespace {

constexpr double unlimited = std::numeric_limits<double>::infinity();
// The kernel's period when a file does not say.
constexpr double default_period_us = 100000;

// Quota over period at one level; infinite without a quota.
double level_quota(cgroup_version version, const std::string& directory) {
  double quota = unlimited, period = default_period_us;
  if (version == cgroup_version::v2) {
    std::ifstream cpu_max(directory + "/cpu.max");
    std::string quota_word;
    // A missing file or the word "max" means this level sets no quota.
    if (!(cpu_max >> quota_word) || quota_word == "max") return unlimited;
    std::istringstream(quota_word) >> quota;
    cpu_max >> period;
  } else {
    quota = cgroup_value(directory + "/cpu.cfs_quota_us", unlimited);
    period = cgroup_value(directory + "/cpu.cfs_period_us", default_period_us);
  }
  // v1 writes -1 for no quota; that, zero or an unparsed value fails this test. Example: 150000
  // over 100000 gives 1.5 processors.
  if (!(quota > 0) || !(period > 0)) return unlimited;
  return quota / period;
}

}  // namespace

double cgroup_cpu_quota(const std::string& root) {
  double processors = unlimited;
  for (const cgroup_levels& hierarchy : cgroup_hierarchies("cpu", root))
    for (const std::string& directory : hierarchy.directories)
      processors = std::min(processors, level_quota(hierarchy.version, directory));
  return processors;
}

}  // namespace vantrel_internal
