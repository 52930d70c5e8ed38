// The array file format (".bar"): one real rank-1 array, or one complex array
// of rank 1, 2 or 3, as text. An extents line, then the values in row-major
// order between brackets, each right-aligned in a nine-character field with
// six significant digits, seven values to a line.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <iosfwd>
#include <vector>

// Writers: the text of one array at the stream's current position. The stream
// is neither opened, checked nor closed here. Large arrays are formatted on
// all cores; the text does not depend on the number of threads.
void write_array(std::ostream& out, const blitz::Array<double, 1>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a);

// Outcome of reading one array text.
enum class array_read_status {
  ok,
  bad_extents,  // an extent is missing, not a number, negative, or too large to allocate; or
                // the "x" between extents or the "[" before the values is missing (so a text of
                // another rank than the reader's lands here)
  short_data,   // the text ends, or the "]" comes, before all announced values were read; or a
                // seekable stream holds fewer characters than the announced values need
  bad_value,    // a value is not a number (or not a well-formed complex value), or the closing
                // "]" does not follow the last announced value
};

// Readers: one array text of rank N into a complex array, which takes the
// extents read (row-major, base 0). Real values read with imaginary part 0.
// Values are real numbers as the stream reads them (a leading "+", "inf" and
// "nan" included), "(re,im)" or "(re)".
// On any failure the array is left empty (no elements), the stream is marked
// failed and the status says why; a seekable stream is left where reading
// stopped (past the blanks, before the extent, separator or number that
// could not be read, or past a wrong separator of a complex value).
// The values are taken from the stream in large blocks and, for large arrays,
// read on all cores; the values and the status do not depend on the number
// of threads. A seekable stream (a file, a string) is left just after the
// closing "]"; from one that cannot seek (a pipe) the text after the "]" may
// have been consumed. Callers read one array per file and close it, so
// neither matters to them. From a stream that cannot seek the values are
// gathered before the array is made, so extents that the text does not back
// claim no memory.
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 1>& a);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 2>& a);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 3>& a);

// The same reading in two steps, for callers that judge the extents before
// any value is read or any memory is claimed.
//
// read_array_extents reads the extents line of an array text of any rank:
// one or more extents (non-negative integers) joined by "x", then the "[".
// On ok `extents` holds them in rank order (an extent too large for a long
// long as LLONG_MAX) and the stream stands just after the "[": only the
// characters of the extents line are taken, from a pipe too. Otherwise the
// status is bad_extents, `extents` is empty and the stream is marked failed.
array_read_status read_array_extents(std::istream& in, std::vector<long long>& extents);

// read_array_values reads the values that follow the "[" and the closing "]"
// into an array of the given extents, with the statuses and failure handling
// of read_array (bad_extents here: extents too large to hold in memory, or a
// stream that is not ready to read).
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 1>& extents,
                                    blitz::Array<std::complex<double>, 1>& a);
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 2>& extents,
                                    blitz::Array<std::complex<double>, 2>& a);
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 3>& extents,
                                    blitz::Array<std::complex<double>, 3>& a);

// How the writer and the reader share their work among threads. The defaults
// suit real arrays; the tests and the fuzz harness make every piece tiny, so
// that small texts take every path of the parallel writing and reading. The
// text written and the values read do not depend on it. Not to be changed
// while arrays are written or read.
struct array_file_work_split {
  long long min_parallel_values;  // fewer values stay on the calling thread
  long long write_chunk_values;   // values formatted as one piece
  std::size_t read_chunk_chars;   // the least text read as one piece
  std::size_t read_block_chars;   // the most text taken from the stream at once
  std::size_t read_block_margin;  // text left after a block, so its last value is seen whole
};
// The most text the reader holds at once, in bytes: its largest block of
// text.
std::size_t array_reader_text_bytes();

array_file_work_split default_array_file_work_split();
void set_array_file_work_split(const array_file_work_split& split);
