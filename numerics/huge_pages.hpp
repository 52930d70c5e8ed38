// Fresh memory is paid for page by page at its first touch, and on the
// machines this suite runs on a small page costs far more than its use.
// Transparent huge pages, given only where asked for, make that far cheaper
// for large buffers.
#pragma once

#include <cstddef>

namespace vantrel_internal {

inline constexpr std::size_t huge_page_bytes = std::size_t{2} << 20;

// Asks the kernel to back [first, first + bytes) with transparent huge pages
// where it can. Advice only: where the kernel declines, small pages serve as
// before. Memory already touched is left as it is.
void advise_huge_pages(void* first, std::size_t bytes);

}  // namespace vantrel_internal
