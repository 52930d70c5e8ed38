#include "numerics/work_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace {

constexpr std::size_t huge_page = std::size_t{2} << 20;

}  // namespace

void advise_huge_pages(void* first, std::size_t bytes) {
  const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(first);
  const std::uintptr_t aligned_begin = (begin + huge_page - 1) / huge_page * huge_page;
  const std::uintptr_t aligned_end = (begin + bytes) / huge_page * huge_page;
  // Only an advice: where the kernel has no huge pages the memory stays as it is.
  if (aligned_end > aligned_begin)
    madvise(reinterpret_cast<void*>(aligned_begin), aligned_end - aligned_begin, MADV_HUGEPAGE);
}

void work_buffer::resize(std::size_t count) {
  release();
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(double);
  // Allocation through operator new, so that a failure reaches the program's
  // out-of-memory handler like any other.
  alignment_ = bytes >= huge_page ? huge_page : alignof(std::max_align_t);
  const std::size_t rounded = (bytes + alignment_ - 1) / alignment_ * alignment_;
  data_ = static_cast<double*>(::operator new(rounded, std::align_val_t(alignment_)));
  count_ = count;
  if (alignment_ == huge_page) advise_huge_pages(data_, rounded);
}

void work_buffer::release() {
  if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignment_));
  data_ = nullptr;
  count_ = 0;
}
