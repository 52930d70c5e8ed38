// Shared by the fuzz harnesses: fuzz input as a named file for readers that
// take a file name, and checks whose failure libFuzzer reports as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz_support {

// A file held in memory (memfd), reachable by the path /proc/self/fd/<n>.
// One per harness and purpose, made once and rewritten for every input.
class memory_file {
 public:
  explicit memory_file(const char* name);
  ~memory_file();
  memory_file(const memory_file&) = delete;
  memory_file& operator=(const memory_file&) = delete;

  // Replaces the whole content.
  void assign(const std::uint8_t* data, std::size_t size);
  void assign(const std::string& text);
  std::string content() const;
  const std::string& path() const { return path_; }

 private:
  int fd_;
  std::string path_;
};

// Aborts with "fuzz check failed: <what>" unless ok.
void require(bool ok, const char* what);

// The input as text.
inline std::string as_text(const std::uint8_t* data, std::size_t size) {
  return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace fuzz_support
