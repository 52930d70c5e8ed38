// Every operator new and delete of a test executable that links
// counting_allocator.cpp, counted: what the blocks alive hold now and the most
// they held since the last reset, each block taken as the programs' allocator
// would place it (memory_count's rule), so that what a calculator or a kernel
// allocates can be held against the count it states.
#pragma once

namespace test_support {

struct allocation_totals {
  double requested = 0;  // bytes asked for
  double resident = 0;   // as block_count places each block
  double mapped = 0;
  long large_blocks = 0;  // blocks of a huge page or more
};

allocation_totals live_allocations();
// The most each total reached since the last reset_peak_allocations.
allocation_totals peak_allocations();
void reset_peak_allocations();

}  // namespace test_support
