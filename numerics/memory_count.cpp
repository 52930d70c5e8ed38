#include "numerics/memory_count.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#include "numerics/huge_pages.hpp"

namespace vantrel_internal {

namespace {

constexpr double huge_page = huge_page_bytes;
constexpr double small_page = 4096;

// blitz::MemoryBlock asks for a cache line and a byte more than its elements
// from a kilobyte on, and shifts them to the line's start.
constexpr double aligned_from_bytes = 1024;
constexpr double cache_line_and_byte = 64 + 1;

memory_count array_count(double elements, double element_bytes) {
  const double bytes = elements * element_bytes;
  return block_count(bytes < aligned_from_bytes ? bytes : bytes + cache_line_and_byte);
}

// Blocks of a huge page or more among `bytes` split into at most `blocks`.
double large_blocks(double bytes, int blocks) {
  return std::min(std::floor(bytes / huge_page), static_cast<double>(blocks));
}

}  // namespace

memory_count larger(const memory_count& a, const memory_count& b) {
  return {std::max(a.bytes, b.bytes), std::max(a.resident, b.resident), std::max(a.mapped, b.mapped)};
}

memory_count block_count(double bytes) {
  if (bytes < huge_page) return {bytes, bytes, bytes};
  const double whole = std::ceil(bytes / huge_page) * huge_page;
  return {bytes, whole, whole + huge_page + small_page};
}

memory_count real_array_count(double elements) { return array_count(elements, sizeof(double)); }

memory_count complex_array_count(double elements) {
  return array_count(elements, sizeof(std::complex<double>));
}

memory_count work_count(double shared, double total, int threads, work_blocks most) {
  const double per_thread = threads > 0 ? (total - shared) / threads : 0;
  const double large =
      large_blocks(shared, most.shared_blocks) + threads * large_blocks(per_thread, most.per_thread_blocks);
  return {total, total + large * huge_page, total + large * (2 * huge_page + small_page)};
}

}  // namespace vantrel_internal
