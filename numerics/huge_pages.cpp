/*
 * Advises huge pages only for whole 4096-byte pages lying inside the buffer.
 */
#include "numerics/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>

namespace vantrel_internal {

void advise_huge_pages(void* first, std::size_t bytes) {
  constexpr std::uintptr_t page_bytes = 4096;
  // Rounds the start up and the end down: 0x1010 with 8192 bytes advises 0x2000 to 0x3000 only.
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(first) + page_bytes - 1) & ~(page_bytes - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(first) + bytes) & ~(page_bytes - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace vantrel_internal
