// Where the files of the process's cgroups stand, as /proc/self/cgroup and
// /proc/self/mountinfo name them: for a controller, the directory of the
// process's cgroup and those of its ancestors up to the hierarchy's mount, in
// each v1 hierarchy that holds the controller and in the v2 hierarchy.
#pragma once

#include <string>
#include <vector>

namespace vantrel_internal {

enum class cgroup_version { v1, v2 };

// One hierarchy: its directories from the process's own cgroup up to the
// cgroup the mount shows, the process's own first.
struct cgroup_levels {
  cgroup_version version;
  std::vector<std::string> directories;
};

// The hierarchies where limits of `controller` ("memory", "cpu") may stand:
// the mounted v1 hierarchies that hold it and the mounted v2 hierarchy.
// `root` is prefixed to every path read (empty for the machine's own files).
std::vector<cgroup_levels> cgroup_hierarchies(const std::string& controller, const std::string& root = "");

// The first word of a cgroup file as a number; infinite for "max", `absent`
// when the file is missing or unreadable or the word is no number.
double cgroup_value(const std::string& path, double absent);

}  // namespace vantrel_internal
