// The frame's memory check before anything is sized, and the end of a run
// that runs out of memory later all the same.
#include <omp.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>

#include "numerics/idle_processors.hpp"
#include "numerics/result_file.hpp"
#include "programs/memory_limits.hpp"
#include "programs/program_frame.hpp"

using namespace vantrel_internal;

namespace {

// A failed allocation ends the run with the memory message instead of an
// uncaught std::bad_alloc.
[[maybe_unused]] const std::new_handler previous_new_handler = std::set_new_handler(out_of_memory);

}  // namespace

int run_threads() { return omp_get_max_threads(); }

void require_memory(const memory_count& arrays) {
  if (!fits(run_need(arrays, run_threads(), worker_stack_bytes()), current_memory_limits())) out_of_memory();
  // Fewer threads need less memory: the check above holds for any count.
  use_idle_processors();
}

void out_of_memory() {
  // Threads that run out of memory together: the first ends the run, the
  // others wait for it. The end skips exit's cleanup, which other threads
  // still running could race with.
  static std::atomic_flag ending = ATOMIC_FLAG_INIT;
  if (ending.test_and_set()) {
    for (;;) pause();
  }
  result_file_detail::remove_every_pending_file();
  std::fflush(stdout);
  std::fputs("Input error: Not enough memory for the arrays of this parameter record!\n", stderr);
  _exit(-1);
}
