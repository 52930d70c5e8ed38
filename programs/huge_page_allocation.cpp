// The programs' allocation functions: an allocation of a huge page or more is
// aligned to huge pages and offered to transparent huge pages before its
// first touch. The field arrays of a large record are tens of megabytes, and
// the first touch of each small page costs far more than its use (a field
// array is faulted in 4 KB at a time otherwise). Everything else is malloc's.
#include <malloc.h>

#include <cstdlib>
#include <new>

#include "numerics/huge_pages.hpp"

using namespace vantrel_internal;

namespace {

// Allocations of a huge page or more get memory of their own from the
// kernel, and give it back when freed: malloc would otherwise raise this
// threshold as large blocks are freed and keep later ones in its heap. Set
// while the program starts, before main, so that every large array of the
// run is allocated under it.
struct fixed_mmap_threshold {
  fixed_mmap_threshold() { mallopt(M_MMAP_THRESHOLD, static_cast<int>(huge_page_bytes)); }
};
const fixed_mmap_threshold fix_mmap_threshold_at_start;

// Every thread takes its small blocks from the one main heap: an arena of a
// thread's own maps 64 MB of address space, which an address-space limit
// counts. The threads allocate outside their loops, so they do not wait on
// each other for it.
const int one_arena = mallopt(M_ARENA_MAX, 1);

void* allocate(std::size_t bytes) {
  for (;;) {
    void* p = nullptr;
    if (bytes >= huge_page_bytes) {
      const std::size_t rounded = (bytes + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
      p = std::aligned_alloc(huge_page_bytes, rounded);
      if (p != nullptr) advise_huge_pages(p, rounded);
    } else {
      p = std::malloc(bytes == 0 ? 1 : bytes);
    }
    if (p != nullptr) return p;
    // As the library's own: the new handler (the program frame's ends the run
    // with its memory message), or bad_alloc without one.
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

}  // namespace

void* operator new(std::size_t bytes) { return allocate(bytes); }
void* operator new[](std::size_t bytes) { return allocate(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
