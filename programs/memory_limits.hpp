// What a run may still take, read before anything is sized, and whether what
// a run needs fits it. Memory: what the kernel reports as available
// (MemAvailable) and free swap, within the room that the memory cgroup of
// the process leaves. Address space: what is left below an address-space
// limit (ulimit -v), where the stacks of the worker threads take their room
// beside the arrays. The stacks must also be memory the kernel would commit:
// under its heuristic overcommit (vm.overcommit_memory 0) no one stack may
// exceed the machine's memory and swap, under strict overcommit (2) all the
// run maps must fit what is left below the commit limit; a thread whose
// stack cannot be had is never created.
#pragma once

#include <optional>
#include <string>

#include "numerics/memory_count.hpp"

// What the run-time libraries (C++, OpenMP) and the small inputs (g_of_theta
// table, stream buffers, the array writer's text) take beside the arrays, with
// room for heap slack.
constexpr double runtime_library_bytes = 32.0 * (1 << 20);

struct memory_limits {
  double memory_bytes;         // memory the run may still take
  double address_space_bytes;  // address space left below the limit
  double stack_bytes;          // the largest stack the kernel commits for a thread
  double commit_bytes;         // what the kernel may still commit for the run
};

// Figures of a meminfo file, in bytes; the memory available is infinite when
// MemAvailable cannot be read, and so is the commit limit without
// CommitLimit.
struct meminfo_figures {
  double available_bytes;
  double swap_free_bytes;
  double total_bytes = 0;       // MemTotal
  double swap_total_bytes = 0;  // SwapTotal
  double commit_limit_bytes = 0;
  double committed_bytes = 0;  // Committed_AS
};
meminfo_figures read_meminfo(const std::string& path);

// The largest stack and the commit room that the overcommit mode (the
// number in vm.overcommit_memory) leaves on a machine of these figures;
// infinite where the mode sets no such bound.
struct overcommit_limits {
  double stack_bytes;
  double commit_bytes;
};
overcommit_limits overcommit_limits_of(int mode, const meminfo_figures& machine);

// The limits of this process now; infinite where none applies.
memory_limits current_memory_limits();

// The stack of each worker thread: the size that OMP_STACKSIZE (or, when it
// is unset or invalid, GOMP_STACKSIZE) sets, read as GCC's OpenMP library
// reads it, else a thread's default size; and the guard page beside it.
struct worker_stack {
  double size_bytes;
  double guard_bytes;
};
worker_stack worker_stack_of_the_run();

// The stack size, in bytes, that such a setting asks for; nothing when the
// text is no valid setting: blanks, a decimal number as strtoul reads it, a
// unit b, k, m or g in either case (k when none), blanks, and bytes that an
// unsigned long holds.
std::optional<unsigned long> stack_size_setting(const char* text);

struct memory_need {
  double memory_bytes;
  double address_space_bytes;
  double stack_bytes;   // one worker's stack, 0 without workers
  double commit_bytes;  // all the run maps
};

// What a run whose arrays take `arrays` needs beyond what the process holds
// now: the run-time libraries' allowance beside the arrays, and in address
// space the stacks of its threads but the first.
memory_need run_need(const vantrel_internal::memory_count& arrays, int threads, const worker_stack& stack);

// The first measure, in the order of memory_need, in which the need exceeds
// the limit; nothing when the run fits.
struct memory_shortfall {
  double need_bytes, limit_bytes;
};
std::optional<memory_shortfall> shortfall_of(const memory_need& need, const memory_limits& limits);

bool fits(const memory_need& need, const memory_limits& limits);

// "The record needs about <need>; this run may use <limit>.\n", each in MB
// below a thousand MB, else in GB, to a tenth (1 MB = 10^6 bytes).
std::string shortfall_text(const memory_shortfall& shortfall);
