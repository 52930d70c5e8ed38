#include "numerics/work_buffer.hpp"

#include <cstdint>
#include <new>

#include "numerics/huge_pages.hpp"

namespace vantrel_internal {

void work_buffer::resize(std::size_t count) {
  release();
  if (count == 0) return;
  const std::size_t bytes = count * sizeof(double);
  // Allocation through operator new, so that a failure reaches the program's
  // out-of-memory handler like any other.
  alignment_ = bytes >= huge_page_bytes ? huge_page_bytes : alignof(std::max_align_t);
  const std::size_t rounded = (bytes + alignment_ - 1) / alignment_ * alignment_;
  data_ = static_cast<double*>(::operator new(rounded, std::align_val_t(alignment_)));
  count_ = count;
  if (alignment_ == huge_page_bytes) advise_huge_pages(data_, rounded);
}

void work_buffer::release() {
  if (data_ != nullptr) ::operator delete(data_, std::align_val_t(alignment_));
  data_ = nullptr;
  count_ = 0;
}

}  // namespace vantrel_internal
