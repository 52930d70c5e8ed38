// How the writer and the reader share the work on one array among threads,
// and the readers and writers of array_file.hpp with these sizes given. The
// text written, the values read, the status and the stream position do not
// depend on the sizes or on the number of threads; the tests and the fuzz
// harness make every piece tiny, so that small texts take every path.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <iosfwd>

#include "focus/array_file.hpp"

struct array_file_work_sizes {
  long long least_parallel_values;  // fewer values (or values left) stay on the calling thread
  long long values_per_piece;       // writer: values formatted as one piece
  std::size_t chars_per_chunk;      // reader: the least text of one chunk
  std::size_t chars_per_block;      // reader: the most text taken from the stream at once
};

// Below 65536 values (four pieces) the work stays on the calling thread:
// waking threads would cost more than they save. With four of eight cores
// kept busy by other processes, uniform_focus wrote its four 101 x 201 arrays
// in 35-55 ms on 8 threads and in 10 ms on one. A piece of 16384 values is
// some 400 kB of text, which a file takes in one write.
inline constexpr array_file_work_sizes default_work_sizes = {65536, 16384, std::size_t{1} << 15,
                                                             std::size_t{1} << 24};

void write_array(std::ostream& out, const blitz::Array<double, 1>& a, const array_file_work_sizes& sizes);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a,
                 const array_file_work_sizes& sizes);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a,
                 const array_file_work_sizes& sizes);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a,
                 const array_file_work_sizes& sizes);

array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 1>& a,
                             const array_file_work_sizes& sizes);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 2>& a,
                             const array_file_work_sizes& sizes);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 3>& a,
                             const array_file_work_sizes& sizes);
