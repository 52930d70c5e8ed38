// The threads a run takes: OpenMP's count, less the processors that other
// processes keep busy. Busy processes of the test's own stand for the other
// jobs of a shared machine; the machine may run more, so the counts are
// bounds.
#include "numerics/idle_processors.hpp"

#include <gtest/gtest.h>
#include <omp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace {

// Processes that keep a processor busy each until the object goes.
class busy_processes {
 public:
  explicit busy_processes(int n) {
    for (int i = 0; i < n; ++i) {
      const pid_t pid = fork();
      if (pid == 0) {
        // Gone with the test, however it ends.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        for (volatile unsigned long spin = 0;; spin = spin + 1) {
        }
      }
      if (pid > 0) pids_.push_back(pid);
    }
    // Each is on a run queue once it has run.
    usleep(200000);
  }
  ~busy_processes() {
    for (const pid_t pid : pids_) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  busy_processes(const busy_processes&) = delete;
  busy_processes& operator=(const busy_processes&) = delete;
  int count() const { return static_cast<int>(pids_.size()); }

 private:
  std::vector<pid_t> pids_;
};

class IdleProcessors : public ::testing::Test {
 protected:
  void SetUp() override { offered_ = omp_get_max_threads(); }
  void TearDown() override { omp_set_num_threads(offered_); }
  int offered_ = 1;
};

TEST_F(IdleProcessors, BusyProcessorsAreLeftToTheirProcesses) {
  const int processors = omp_get_num_procs();
  if (processors < 3) GTEST_SKIP() << "needs three processors or more";
  omp_set_num_threads(processors);
  const busy_processes busy(2);
  ASSERT_EQ(busy.count(), 2);
  const int threads = threads_with_a_processor_each();
  EXPECT_GE(threads, 1);
  EXPECT_LE(threads, processors - 2);
}

TEST_F(IdleProcessors, NeverMoreThanOpenMPOffersNorFewerThanOne) {
  for (const int offered : {1, 2, 64}) {
    omp_set_num_threads(offered);
    const int threads = threads_with_a_processor_each();
    EXPECT_GE(threads, 1) << offered;
    EXPECT_LE(threads, offered) << offered;
  }
}

TEST_F(IdleProcessors, TheRunsParallelRegionsTakeTheCountChosen) {
  omp_set_num_threads(omp_get_num_procs());
  const int threads = use_idle_processors();
  EXPECT_EQ(omp_get_max_threads(), threads);
  int team = 0;
#pragma omp parallel
#pragma omp single
  team = omp_get_num_threads();
  EXPECT_EQ(team, threads);
}

}  // namespace
