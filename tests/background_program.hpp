// Programs of the suite started without waiting for them, for tests that act
// while a program runs (signals, a second run beside it) or that look at how
// it ended (the signal that ended it, its peak memory).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace test_support {

struct start_options {
  std::vector<int> ignored_signals;  // ignored by the program, as under nohup
  bool without_privileges = false;   // as user nobody when the test runs as root
  int threads = 0;                   // OMP_NUM_THREADS for the program; 0 leaves it as it is
};

struct background_program {
  pid_t pid;
  std::string out_path, err_path;  // where its standard output and error go
};

// Starts `program` with `args` in `workdir`; its standard output and error go
// to files in `capture`. SIGINT, SIGTERM and SIGHUP reach it as from an
// interactive shell, whatever the test runner ignores.
inline background_program start_program(const std::string& program, const std::vector<std::string>& args,
                                        const std::string& workdir, const std::string& capture,
                                        const start_options& options = {}) {
  static int serial = 0;
  background_program p;
  p.out_path = capture + "/out" + std::to_string(serial);
  p.err_path = capture + "/err" + std::to_string(serial++);
  p.pid = fork();
  if (p.pid == 0) {
    const int out_fd = open(p.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(p.err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || chdir(workdir.c_str()) != 0) _exit(127);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) signal(s, SIG_DFL);
    for (int s : options.ignored_signals) signal(s, SIG_IGN);
    if (options.threads > 0) setenv("OMP_NUM_THREADS", std::to_string(options.threads).c_str(), 1);
    if (options.without_privileges && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
      _exit(126);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return p;
}

struct program_end {
  int wstatus;          // as waitpid reports it
  long peak_rss_bytes;  // the most resident memory the program held
};

inline program_end wait_for(const background_program& p) {
  int wstatus = 0;
  rusage usage{};
  wait4(p.pid, &wstatus, 0, &usage);
  return {wstatus, usage.ru_maxrss * 1024L};
}

// Runs a program of the suite to its end, as run_program does, with options.
inline program_result run_with(const std::string& program, const std::vector<std::string>& args,
                               const std::string& workdir, const start_options& options) {
  temp_dir capture;
  const background_program p = start_program(bin_path(program), args, workdir, capture.path(), options);
  const int wstatus = wait_for(p).wstatus;
  return {read_file(p.out_path), read_file(p.err_path), WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1};
}

}  // namespace test_support
