/*
 * Runs built programs as child processes and manages the scratch files the tests use. run_program
 * forks, points the child's standard input at /dev/null and its output and error at files in a
 * fresh temp_dir, waits for it, then reads both files back along with its exit status. temp_dir
 * makes a unique directory and removes it, with everything inside, when it goes out of scope. The
 * file helpers read, write and list plain files for test setup.
 */
#include "program_runner.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace test_support {

std::string bin_path(const std::string& program) { return std::string(VANTREL_BIN_DIR) + "/" + program; }

program_result run_program(const std::string& program, const std::vector<std::string>& args,
                           const std::string& workdir) {
  temp_dir capture;
  const std::string out_path = capture / "stdout";
  const std::string err_path = capture / "stderr";

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null_fd = open("/dev/null", O_RDONLY);
    // Any setup failure ends the child with 127, as does a failed execv. _exit skips destructors,
    // so the child's copy of capture does not delete the parent's directory.
    if (out_fd < 0 || err_fd < 0 || null_fd < 0 || chdir(workdir.c_str()) != 0) _exit(127);
    dup2(null_fd, 0);
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // execv does not search PATH, so program must be a path such as the one bin_path gives.
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  program_result result;
  result.out = read_file(out_path);
  result.err = read_file(err_path);
  // A program killed by a signal reports -1.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

temp_dir::temp_dir() {
  std::string pattern = (fs::temp_directory_path() / "vantrel_test_XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern then names the created directory.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

temp_dir::~temp_dir() {
  std::error_code ignored;
  // Tests may remove permissions to provoke failures; restore them so that removal works.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Links are left alone: permissions follow a link to its target, such as a
    // test's link to /dev/full.
    if (it->is_symlink(ignored)) continue;
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path);
}

bool file_exists(const std::string& path) { return fs::exists(path); }

std::vector<std::string> list_dir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  // Sorted so that results do not depend on the order of directory iteration.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace test_support
