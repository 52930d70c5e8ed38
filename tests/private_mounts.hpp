// Programs of the suite started in a private mount namespace where
// directories and files of the test's own are mounted over the machine's
// (its cgroup hierarchies, /proc/meminfo), so that a test can show a program
// the limits it wants without touching the machine's. Making the namespace
// takes root (or CAP_SYS_ADMIN).
#pragma once

#include <string>
#include <vector>

#include "background_program.hpp"

namespace test_support {

struct bind_mount {
  std::string source, target;
};

// Whether this machine lets the test make a private mount namespace.
inline bool private_mounts_possible() {
  temp_dir capture;
  const background_program p =
      start_program("/usr/bin/unshare", {"--mount", "--propagation", "private", "/bin/true"}, capture.path(),
                    capture.path());
  const int wstatus = wait_for(p).wstatus;
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

// Starts `program` (a path) with `args` in `workdir` as start_program does,
// in a private mount namespace where each source is mounted over its target
// first. A target below /proc/self/ is the program's own file: the shell that
// mounts it becomes the program and keeps its process id. A mount that fails
// ends the run with status 125.
inline background_program start_with_mounts(const std::vector<bind_mount>& mounts, const std::string& program,
                                            const std::vector<std::string>& args, const std::string& workdir,
                                            const std::string& capture, const start_options& options = {}) {
  std::vector<std::string> line = {
      "--mount",
      "--propagation",
      "private",
      "/bin/sh",
      "-c",
      "while [ \"$1\" != -- ]; do t=${2#/proc/self/}; [ \"$t\" = \"$2\" ] || t=/proc/$$/$t; "
      "mount --bind \"$1\" \"$t\" || exit 125; shift 2; done; shift; exec \"$@\"",
      "sh"};
  for (const bind_mount& m : mounts) {
    line.push_back(m.source);
    line.push_back(m.target);
  }
  line.push_back("--");
  line.push_back(program);
  line.insert(line.end(), args.begin(), args.end());
  return start_program("/usr/bin/unshare", line, workdir, capture, options);
}

}  // namespace test_support
