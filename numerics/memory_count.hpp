// Counts of the memory that arrays and work storage will take, made before
// anything is allocated. Besides the bytes asked for, a count says what they
// take from the allocator that the programs use
// (programs/huge_page_allocation.cpp): a block of a huge page or more lies on
// whole huge pages, and aligning it to them maps one huge page and one small
// page more than it takes. Counts are doubles: the element count of a grid of
// three int counts can exceed 64 bits.
#pragma once

namespace vantrel_internal {

struct memory_count {
  double bytes = 0;     // asked for
  double resident = 0;  // taken once written
  double mapped = 0;    // address space taken

  memory_count& operator+=(const memory_count& other) {
    bytes += other.bytes;
    resident += other.resident;
    mapped += other.mapped;
    return *this;
  }
};

inline memory_count operator+(memory_count a, const memory_count& b) { return a += b; }
inline memory_count operator*(double n, const memory_count& c) {
  return {n * c.bytes, n * c.resident, n * c.mapped};
}

// What two phases that follow one another take at most, in each measure.
memory_count larger(const memory_count& a, const memory_count& b);

// One block of `bytes`.
memory_count block_count(double bytes);

// A blitz array of `elements` real or complex numbers (the array library
// adds a cache line to a block of a kilobyte or more, to align it).
memory_count real_array_count(double elements);
memory_count complex_array_count(double elements);

// Work storage that a kernel states in bytes: `shared` by its threads, and
// `total` with the scratch of each of `threads` threads, without saying how
// it is split into blocks. Each block of a huge page or more may take nearly
// a huge page more once rounded and map a huge page and a small page more;
// the kernel holds at most `shared_blocks` such blocks for all threads and
// `per_thread_blocks` for each, and never more than its bytes fill.
struct work_blocks {
  int shared_blocks;
  int per_thread_blocks;
};
memory_count work_count(double shared, double total, int threads, work_blocks most);

}  // namespace vantrel_internal
