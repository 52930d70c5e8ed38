// The memory counts of single blocks, arrays and kernels' work against hand
// counts, and the count of a block against what the programs' allocator
// (programs/huge_page_allocation.cpp, linked into this test) maps and the
// kernel reports: a block of a huge page or more lies on whole huge pages,
// and aligning it to them maps one huge page and one small page more.
#include "numerics/memory_count.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

#include "process_pages.hpp"
#include "sanitizer_build.hpp"

using namespace vantrel_internal;
using namespace test_support;

namespace {

const double huge = 2 << 20, small = 4096;

std::string shown(const memory_count& c) {
  return "{" + std::to_string(c.bytes) + ", " + std::to_string(c.resident) + ", " + std::to_string(c.mapped) +
         "}";
}

void expect_count(const memory_count& got, const memory_count& want, const std::string& label) {
  EXPECT_TRUE(got.bytes == want.bytes && got.resident == want.resident && got.mapped == want.mapped)
      << label << ": " << shown(got) << ", expected " << shown(want);
}

}  // namespace

TEST(MemoryCount, BlocksOfAHugePageOrMoreLieOnWholeHugePages) {
  const struct {
    double bytes;
    memory_count count;
  } cases[] = {
      {0, {0, 0, 0}},
      {4096, {4096, 4096, 4096}},
      {huge - 1, {huge - 1, huge - 1, huge - 1}},
      {huge, {huge, huge, 2 * huge + small}},
      {huge + 1, {huge + 1, 2 * huge, 3 * huge + small}},
      {5 * huge - 100, {5 * huge - 100, 5 * huge, 6 * huge + small}},
      {1e12, {1e12, 476838 * huge, 476839 * huge + small}},
  };
  for (const auto& c : cases) expect_count(block_count(c.bytes), c.count, std::to_string(c.bytes) + " bytes");
}

// An array of a kilobyte or more asks for a cache line and a byte more.
TEST(MemoryCount, ArraysOfAKilobyteOrMoreAskForACacheLineMore) {
  const struct {
    const char* label;
    memory_count got, count;
  } cases[] = {
      {"127 reals", real_array_count(127), {1016, 1016, 1016}},
      {"128 reals", real_array_count(128), {1089, 1089, 1089}},
      {"63 complex numbers", complex_array_count(63), {1008, 1008, 1008}},
      {"64 complex numbers", complex_array_count(64), {1089, 1089, 1089}},
      // 65 bytes more take the block just below a huge page to one above it.
      {"a huge page less 5 complex numbers",
       complex_array_count(huge / 16 - 5),
       {huge - 15, huge - 15, huge - 15}},
      {"a huge page less 4 complex numbers",
       complex_array_count(huge / 16 - 4),
       {huge + 1, 2 * huge, 3 * huge + small}},
      {"a million reals", real_array_count(1e6), {8e6 + 65, 4 * huge, 5 * huge + small}},
  };
  for (const auto& c : cases) expect_count(c.got, c.count, c.label);
}

// Work of `total` bytes, `shared` of them by all threads and the rest split
// evenly among them: each block of a huge page or more, up to the kernel's
// block counts, takes a huge page more resident and two huge pages and a
// small page more mapped.
TEST(MemoryCount, WorkTakesAHugePageMoreForEachLargeBlock) {
  const struct {
    const char* label;
    double shared, total;
    int threads;
    work_blocks most;
    double large_blocks;
  } cases[] = {
      {"nothing", 0, 0, 4, {16, 9}, 0},
      {"small blocks", huge - 1, huge - 1 + 4 * (huge - 1), 4, {16, 9}, 0},
      // 10 shared blocks; 3.5 huge pages a thread, at most 3 blocks of a huge page each.
      {"large blocks", 10 * huge + 5, 10 * huge + 5 + 4 * 3.5 * huge, 4, {16, 9}, 10 + 4 * 3},
      {"more than the shared blocks", 30 * huge, 30 * huge, 8, {16, 9}, 16},
      {"more than a thread's blocks", 0, 2 * 20 * huge, 2, {16, 9}, 2 * 9},
      {"no threads", 3 * huge, 3 * huge, 0, {16, 9}, 3},
  };
  for (const auto& c : cases) {
    const memory_count expected = {c.total, c.total + c.large_blocks * huge,
                                   c.total + c.large_blocks * (2 * huge + small)};
    expect_count(work_count(c.shared, c.total, c.threads, c.most), expected, c.label);
  }
}

// What a block adds to the process's address space, as the kernel reports it,
// is its count's mapped bytes, and what writing it makes resident is at most
// its count's resident bytes and the two small pages on which the allocator
// keeps its records of the mapping and of the aligned block.
TEST(MemoryCount, TheProgramsAllocatorMapsWhatABlockIsCounted) {
  if (built_with_address_sanitizer())
    GTEST_SKIP() << "the programs' allocation functions are not linked under the sanitizers";
  struct growth {
    double mapped, resident;
  };
  // What allocating `bytes` adds to the address space, and writing them to
  // the resident pages.
  auto growth_of_a_block = [](double bytes) {
    const process_pages before = pages_now();
    char* block = static_cast<char*>(::operator new(static_cast<std::size_t>(bytes)));
    const process_pages allocated = pages_now();
    std::memset(block, 1, static_cast<std::size_t>(bytes));
    const process_pages written = pages_now();
    ::operator delete(block);
    return growth{allocated.mapped - before.mapped, written.resident - before.resident};
  };
  // The first block and its first writing load code that then stays.
  growth_of_a_block(huge);
  for (const double bytes : {huge, huge + 1, 3 * huge + 12345, 10 * huge}) {
    const memory_count count = block_count(bytes);
    const growth g = growth_of_a_block(bytes);
    EXPECT_EQ(g.mapped, count.mapped) << bytes << " bytes";
    // Whole huge pages where the kernel gives them, the small pages written where it does not.
    EXPECT_LE(g.resident, count.resident + 2 * small) << bytes << " bytes";
    EXPECT_GE(g.resident, bytes) << bytes << " bytes";
  }
}
