// Helpers for tests that run the suite's programs as a user does: the built
// binary, real files in a temporary directory, exact output and exit status.
#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace test_support {

struct program_result {
  std::string out;  // everything written to standard output
  std::string err;  // everything written to standard error
  int status;       // exit status as the shell sees it (255 for exit(-1)), or -1 when killed
};

// Path of a built program of the suite, e.g. bin_path("uniform_focus").
std::string bin_path(const std::string& program);

// Runs `program` with `args` in directory `workdir`. argv[0] is `program` exactly
// as given, so a test can check the usage line's program path.
program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workdir);

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes out of scope.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Diverts what is written to a stream (std::cout, std::cerr) while it lives.
class stream_capture {
 public:
  explicit stream_capture(std::ostream& stream) : stream_(stream), saved_(stream.rdbuf(text_.rdbuf())) {}
  ~stream_capture() { stream_.rdbuf(saved_); }
  stream_capture(const stream_capture&) = delete;
  stream_capture& operator=(const stream_capture&) = delete;
  std::string text() const { return text_.str(); }

 private:
  std::ostream& stream_;
  std::ostringstream text_;
  std::streambuf* saved_;
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& text);
bool file_exists(const std::string& path);
// Names of the entries of a directory, sorted.
std::vector<std::string> list_dir(const std::string& path);

}  // namespace test_support
