// The team of threads a run takes. A thread without a processor of its own
// holds up every thread that waits for it, so the team never outnumbers the
// processors the run may use: those of its affinity mask (what taskset, a
// cpuset cgroup or a cluster scheduler sets), within its cgroup CPU quota
// rounded up. Within that bound the count is the user's OMP_NUM_THREADS, or
// all those processors when it is unset. OMP_THREAD_LIMIT bounds the team and
// OMP_DYNAMIC lets OpenMP shrink it, as OpenMP defines them.
#pragma once

#include <string>

namespace vantrel_internal {

// The processors the run may use, at least one. `root` is prefixed to every
// cgroup path read (empty for the machine's own files).
int processors_for_the_run(const std::string& root = "");

// The most threads the run's parallel regions take, decided on the first call.
int thread_team_size();

// Makes thread_team_size() the thread count of the process's parallel regions
// from now on, and returns it.
int use_thread_team();

}  // namespace vantrel_internal
