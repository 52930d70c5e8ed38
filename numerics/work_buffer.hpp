// Storage for large work tables. First touches of fresh small pages are slow
// on the machines this suite runs on, so a buffer of a few megabytes or more
// is aligned to, and offered to, transparent huge pages. The contents start
// undefined: callers write before they read.
#pragma once

#include <cstddef>

namespace vantrel_internal {

class work_buffer {
 public:
  work_buffer() = default;
  explicit work_buffer(std::size_t count) { resize(count); }
  ~work_buffer() { release(); }
  work_buffer(const work_buffer&) = delete;
  work_buffer& operator=(const work_buffer&) = delete;

  // Room for `count` doubles; the previous contents are not kept.
  void resize(std::size_t count);
  double* data() { return data_; }
  const double* data() const { return data_; }
  std::size_t size() const { return count_; }

 private:
  void release();

  double* data_ = nullptr;
  std::size_t count_ = 0;
  std::size_t alignment_ = 0;
};

}  // namespace vantrel_internal
