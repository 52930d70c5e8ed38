// Text handed to a reader through a pipe or a FIFO, as a shell user hands it
// with process substitution or a named pipe: a child process writes the text,
// and the reader sees it once, without being able to seek.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "program_runner.hpp"

namespace test_support {

// The child that writes; killed (if still there) and reaped on destruction.
class feeding_child {
 public:
  feeding_child() = default;
  ~feeding_child() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  feeding_child(const feeding_child&) = delete;
  feeding_child& operator=(const feeding_child&) = delete;

  // Runs `body` in a child process, which then ends. The body may only make
  // system calls: the parent can have other threads. The child dies with the
  // test process, also when that ends without running destructors.
  template <typename Body>
  void start(Body body) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() == parent) body();
      _exit(0);
    }
  }

 private:
  pid_t pid_ = -1;
};

inline void write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

// The read end of a pipe, reachable by the path /dev/fd/<n>, fed `text` by a
// child that then closes its end: a second open of the path finds the pipe
// empty.
class pipe_feeder {
 public:
  explicit pipe_feeder(const std::string& text) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_end_ = fds[0];
    writer_.start([&] {
      close(fds[0]);
      write_all(fds[1], text);
    });
    close(fds[1]);
    path_ = "/dev/fd/" + std::to_string(read_end_);
  }
  ~pipe_feeder() { close(read_end_); }
  pipe_feeder(const pipe_feeder&) = delete;
  pipe_feeder& operator=(const pipe_feeder&) = delete;
  const std::string& path() const { return path_; }

 private:
  int read_end_ = -1;
  std::string path_;
  feeding_child writer_;
};

// A FIFO at `path`, fed `text` by a child once a reader opens it. Afterwards
// the child keeps releasing any later open of the FIFO with an empty text
// (a writer that opens and closes at once), so that a reader which opens the
// FIFO a second time gets an empty file instead of waiting for ever.
class fifo_feeder {
 public:
  fifo_feeder(const std::string& path, const std::string& text) : path_(path) {
    if (mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    const char* name = path_.c_str();
    writer_.start([&] {
      const int fd = open(name, O_WRONLY);
      if (fd < 0) return;
      write_all(fd, text);
      close(fd);
      for (int round = 0; round < 6000; ++round) {  // two minutes at most
        const int again = open(name, O_WRONLY | O_NONBLOCK);
        if (again >= 0) close(again);
        usleep(20000);
      }
    });
  }
  ~fifo_feeder() { unlink(path_.c_str()); }
  fifo_feeder(const fifo_feeder&) = delete;
  fifo_feeder& operator=(const fifo_feeder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  feeding_child writer_;
};

// The ways a text reaches a reader that takes a file name.
enum class text_channel { regular_file, pipe, fifo };

inline const char* channel_name(text_channel channel) {
  switch (channel) {
    case text_channel::regular_file:
      return "regular file";
    case text_channel::pipe:
      return "pipe";
    case text_channel::fifo:
      return "FIFO";
  }
  return "?";
}

// A text readable by name through `channel`: a regular file or a FIFO at
// `path`, or a pipe at /dev/fd/<n>. A pipe or FIFO serves one reading.
class text_by_name {
 public:
  text_by_name(text_channel channel, const std::string& path, const std::string& text) {
    switch (channel) {
      case text_channel::regular_file:
        write_file(path, text);
        path_ = path;
        break;
      case text_channel::pipe:
        pipe_ = std::make_unique<pipe_feeder>(text);
        path_ = pipe_->path();
        break;
      case text_channel::fifo:
        fifo_ = std::make_unique<fifo_feeder>(path, text);
        path_ = path;
        break;
    }
  }
  const std::string& path() const { return path_; }

 private:
  std::unique_ptr<pipe_feeder> pipe_;
  std::unique_ptr<fifo_feeder> fifo_;
  std::string path_;
};

// A g_of_theta table of `rows` rows, angle m / 1000 in row m, longer than a
// pipe holds at once when rows is in the thousands.
inline std::string long_g_of_theta_table(int rows) {
  std::string text;
  for (int m = 0; m < rows; ++m)
    text += std::to_string(m / 1000.0) + " " + std::to_string(1 + 0.5 * std::sin(m)) + " " +
            std::to_string(0.01 * m) + "\n";
  return text;
}

// Every occurrence of `from` in `text` replaced by `to`.
inline std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace test_support
