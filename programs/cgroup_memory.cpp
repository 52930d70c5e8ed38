/*
 * Works out the memory room of the process by visiting every directory of every memory hierarchy
 * that cgroup_hierarchies finds and keeping the smallest room of them. At each level, reclaimable
 * page cache from memory.stat is taken off the usage before the usage is subtracted from the
 * limit, and the swap term depends on the cgroup version. Limits are read with infinity as their
 * fallback and usages with zero, so a missing limit file imposes nothing.
 */
#include "programs/cgroup_memory.hpp"

#include <algorithm>
#include <fstream>
#include <limits>
#include <map>
#include <vector>

#include "numerics/cgroup_files.hpp"

using namespace vantrel_internal;

namespace {

// Infinity passes through std::min unchanged, so a level or a file without a limit never tightens
// the result.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// The entries of memory.stat, by name.
std::map<std::string, double> memory_stat(const std::string& directory) {
  std::map<std::string, double> entries;
  std::ifstream in(directory + "/memory.stat");
  std::string name;
  double value = 0;
  while (in >> name >> value) entries[name] = value;
  return entries;
}

// File pages that the kernel can reclaim at once: neither dirty nor under
// writeback. v1 counts the cgroup with its descendants in the total_ entries.
double reclaimable_page_cache(cgroup_version version, const std::string& directory) {
  std::map<std::string, double> stat = memory_stat(directory);
  // operator[] reads an absent entry as zero.
  const double cache = version == cgroup_version::v2
                           ? stat["file"] - stat["file_dirty"] - stat["file_writeback"]
                           : stat["total_inactive_file"] + stat["total_active_file"] - stat["total_dirty"] -
                                 stat["total_writeback"];
  // Clamped so that dirty pages counted beyond the file pages never shrink the room: file 100 MB,
  // dirty 80 MB and writeback 30 MB give -10 MB, which is kept as 0.
  return std::max(cache, 0.0);
}

// The room at one level of the hierarchy.
double level_room(cgroup_version version, const std::string& directory, double swap_free) {
  const double reclaimable = reclaimable_page_cache(version, directory);
  if (version == cgroup_version::v2) {
    // For example, max 8 GB, current 6 GB and 1 GB reclaimable leave 3 GB. A "max" limit leaves
    // infinity.
    const double memory = cgroup_value(directory + "/memory.max", unlimited) -
                          (cgroup_value(directory + "/memory.current", 0) - reclaimable);
    const double swap = cgroup_value(directory + "/memory.swap.max", unlimited) -
                        cgroup_value(directory + "/memory.swap.current", 0);
    // Swap room is the cgroup's swap left, but never more than the machine's free swap.
    return memory + std::min(swap, swap_free);
  }
  const double memory = cgroup_value(directory + "/memory.limit_in_bytes", unlimited) -
                        (cgroup_value(directory + "/memory.usage_in_bytes", 0) - reclaimable);
  const double memory_and_swap = cgroup_value(directory + "/memory.memsw.limit_in_bytes", unlimited) -
                                 (cgroup_value(directory + "/memory.memsw.usage_in_bytes", 0) - reclaimable);
  // The memsw files limit memory and swap together, so that combined room caps the memory room
  // plus free swap.
  return std::min(memory + swap_free, memory_and_swap);
}

}  // namespace

double cgroup_memory_room(double swap_free_bytes, const std::string& root) {
  double room = unlimited;
  for (const cgroup_levels& hierarchy : cgroup_hierarchies("memory", root))
    for (const std::string& directory : hierarchy.directories)
      room = std::min(room, level_room(hierarchy.version, directory, swap_free_bytes));
  // With no memory hierarchy at all, the room stays infinite.
  return room;
}
