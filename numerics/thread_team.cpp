/*
 * Bounds the OpenMP team by the processors OpenMP reports and the cgroup CPU quota rounded up. The
 * count is fixed once per process and installed for later parallel regions.
 */
#include "numerics/thread_team.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>

#include "numerics/cpu_quota.hpp"

namespace vantrel_internal {

int processors_for_the_run(const std::string& root) {
  const int affinity = std::max(1, omp_get_num_procs());
  const double quota = std::ceil(cgroup_cpu_quota(root));
  // A quota of 2.5 on 8 processors gives 3.
  return quota < affinity ? std::max(1, static_cast<int>(quota)) : affinity;
}

int thread_team_size() {
  // Unset, OMP_NUM_THREADS counts the processors of the affinity mask.
  static const int team =
      std::max(1, std::min({omp_get_max_threads(), processors_for_the_run(), omp_get_thread_limit()}));
  return team;
}

int use_thread_team() {
  const int team = thread_team_size();
  omp_set_num_threads(team);
  return team;
}

}  // namespace vantrel_internal
