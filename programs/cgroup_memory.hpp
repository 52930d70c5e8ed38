// The room left in the memory cgroup of the process (a container's or a
// cluster job's limit), as /proc/self/cgroup and /proc/self/mountinfo name
// it: for cgroup v2 memory.max less memory.current, with the swap that
// memory.swap.max leaves; for v1 memory.limit_in_bytes less
// memory.usage_in_bytes, within memory.memsw.limit_in_bytes. The tightest
// level along the cgroup and its ancestors counts. Page cache that the
// kernel can reclaim, the file pages of memory.stat that are neither dirty
// nor being written back, is room too.
#pragma once

#include <string>

// Bytes the process may still take within its memory cgroup, given the swap
// the machine has free; infinite where no limit applies ("max", an absent
// file, no memory cgroup). `root` is prefixed to every path read (empty for
// the machine's own files).
double cgroup_memory_room(double swap_free_bytes, const std::string& root = "");
