/*
 * Backs each harness input with an anonymous in-memory file whose /proc/self/fd path lets
 * name-taking readers open it, and turns failed checks into aborts. assign and content use
 * positioned writes and reads from offset zero, so neither moves the descriptor's shared offset.
 */
#include "fuzz_support.hpp"

#include <sanitizer/common_interface_defs.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzz_support {

memory_file::memory_file(const char* name) : fd_(memfd_create(name, 0)) {
  require(fd_ >= 0, "memfd_create");
  path_ = "/proc/self/fd/" + std::to_string(fd_);
}

memory_file::~memory_file() { close(fd_); }

void memory_file::assign(const std::uint8_t* data, std::size_t size) {
  // Truncating first keeps a shorter input from leaving the previous input's tail behind.
  require(ftruncate(fd_, 0) == 0, "ftruncate");
  std::size_t done = 0;
  // pwrite may write fewer bytes than asked, so the loop resumes where it stopped; a zero-byte
  // write counts as failure, so the loop cannot spin.
  while (done < size) {
    const ssize_t n = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
    require(n > 0, "pwrite");
    done += static_cast<std::size_t>(n);
  }
}

void memory_file::assign(const std::string& text) {
  assign(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

std::string memory_file::content() const {
  std::string text;
  char block[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = pread(fd_, block, sizeof block, at);
    require(n >= 0, "pread");
    // A zero-byte read is end of file; an empty file yields an empty string.
    if (n == 0) return text;
    text.append(block, static_cast<std::size_t>(n));
    at += n;
  }
}

void require(bool ok, const char* what) {
  if (ok) return;
  // Standard error may be closed (-close_fd_mask); the summary goes to the
  // sanitizers' report channel, which libFuzzer keeps open.
  const std::string summary = std::string("fuzz check failed: ") + what;
  std::fprintf(stderr, "%s\n", summary.c_str());
  __sanitizer_report_error_summary(summary.c_str());
  std::abort();
}

}  // namespace fuzz_support
