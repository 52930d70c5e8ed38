// The CPU quota of the process's cgroup (a container's or a cluster job's
// share of the machine), in processors: quota over period, from v1
// cpu.cfs_quota_us and cpu.cfs_period_us or v2 cpu.max ("<quota> <period>"),
// the tightest along the cgroup and its ancestors.
#pragma once

#include <string>

namespace vantrel_internal {

// Processors' worth of time the process may take; infinite where no quota
// applies (-1, "max", an absent file, no cpu cgroup). `root` is prefixed to
// every path read (empty for the machine's own files).
double cgroup_cpu_quota(const std::string& root = "");

}  // namespace vantrel_internal
