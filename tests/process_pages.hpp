// The address space and the resident memory of this process, as the kernel
// counts them (/proc/self/statm), read without allocating, so that reading
// them does not change them.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace test_support {

struct process_pages {
  double mapped, resident;  // bytes: VmSize and VmRSS
};

inline process_pages pages_now() {
  char text[256] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  const ssize_t length = fd < 0 ? -1 : read(fd, text, sizeof text - 1);
  if (fd >= 0) close(fd);
  double mapped = -1, resident = -1;
  if (length > 0) std::sscanf(text, "%lf %lf", &mapped, &resident);
  const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
  return {mapped * page, resident * page};
}

}  // namespace test_support
