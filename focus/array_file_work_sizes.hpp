// How the writer and the reader share the work on one array among threads,
// and the writers and readers of array_file.hpp with these sizes given. The
// text written and the values and status read do not depend on the sizes or
// the number of threads; the tests and the fuzz harness make every piece
// tiny, so that small texts take every path.
#pragma once

#include <omp.h>

#include <algorithm>

#include "focus/array_file.hpp"

namespace array_file_detail {

struct array_file_work_sizes {
  long long least_parallel_values;  // fewer values (or values left) stay on the calling thread
  long long values_per_piece;       // writer: values formatted as one piece
  std::size_t chars_per_chunk;      // reader: the least text of one chunk
  std::size_t chars_per_block;      // reader: the most text taken from the stream at once
};

// Below 65536 values (four pieces) the calling thread works alone: beside four
// busy cores of eight, uniform_focus wrote its four 101 x 201 arrays in 35-55
// ms on 8 threads, 10 ms on one. A piece of 16384 values is some 400 kB of
// text, which a file takes in one write.
inline constexpr array_file_work_sizes default_work_sizes = {65536, 16384, std::size_t{1} << 15,
                                                             std::size_t{1} << 24};

// The calling thread alone below the least parallel count, else all that
// OpenMP offers.
inline int threads_for(long long values, const array_file_work_sizes& sizes) {
  return values < std::max(sizes.least_parallel_values, 2LL) ? 1 : std::max(1, omp_get_max_threads());
}

// For the element types and ranks of array_file.hpp.
template <typename T, int N>
void write_array(std::ostream& out, const blitz::Array<T, N>& a, const array_file_work_sizes& sizes);
template <int N>
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, N>& a,
                             const array_file_work_sizes& sizes);

}  // namespace array_file_detail
