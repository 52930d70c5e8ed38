// What a run may still take, read before anything is sized, and whether what
// a run needs fits it. Memory: what the kernel reports as available
// (MemAvailable) and free swap, within the room that the memory cgroup of
// the process leaves. Address space: what is left below an address-space
// limit (ulimit -v), where the stacks of the worker threads take their room
// beside the arrays.
#pragma once

#include <string>

#include "numerics/memory_count.hpp"

// What the run-time libraries (C++, OpenMP) and the small inputs (g_of_theta
// table, stream buffers, the array writer's text) take beside the arrays, with
// room for heap slack.
constexpr double runtime_library_bytes = 32.0 * (1 << 20);

struct memory_limits {
  double memory_bytes;         // memory the run may still take
  double address_space_bytes;  // address space left below the limit
};

// MemAvailable and SwapFree of a meminfo file, in bytes; the memory is
// infinite when MemAvailable cannot be read.
struct meminfo_figures {
  double available_bytes;
  double swap_free_bytes;
};
meminfo_figures read_meminfo(const std::string& path);

// The limits of this process now; infinite where none applies.
memory_limits current_memory_limits();

// The address space that the stack of each worker thread takes: the size
// that OMP_STACKSIZE (or GOMP_STACKSIZE) sets, read as OpenMP reads it, else
// a thread's default size, and a guard page.
double worker_stack_bytes();

struct memory_need {
  double memory_bytes;
  double address_space_bytes;
};

// What a run whose arrays take `arrays` needs beyond what the process holds
// now: the run-time libraries' allowance beside the arrays, and in address
// space the stacks (of `stack_bytes` each) of its threads but the first.
memory_need run_need(const vantrel_internal::memory_count& arrays, int threads, double stack_bytes);

bool fits(const memory_need& need, const memory_limits& limits);
