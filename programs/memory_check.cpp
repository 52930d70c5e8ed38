// The frame's memory check before anything is sized, and the end of a run
// that runs out of memory later all the same.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <new>
#include <optional>
#include <string>

#include "numerics/result_file.hpp"
#include "numerics/thread_team.hpp"
#include "programs/memory_limits.hpp"
#include "programs/program_frame.hpp"

using namespace vantrel_internal;

namespace {

// A failed allocation ends the run with the memory message instead of an
// uncaught std::bad_alloc.
[[maybe_unused]] const std::new_handler previous_new_handler = std::set_new_handler(out_of_memory);

// The memory message, then `figures` (empty or a line of its own), and exit
// status -1.
[[noreturn]] void end_for_memory(const char* figures) {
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
  std::fputs(figures, stderr);
  _exit(-1);
}

}  // namespace

int run_threads() { return thread_team_size(); }

void require_memory(const memory_count& arrays) {
  const int threads = use_thread_team();
  const memory_need need = run_need(arrays, threads, worker_stack_of_the_run());
  if (const std::optional<memory_shortfall> shortfall = shortfall_of(need, current_memory_limits()))
    end_for_memory(shortfall_text(*shortfall).c_str());
}

void out_of_memory() { end_for_memory(""); }
