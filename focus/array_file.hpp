// The array file format (".bar"): one real rank-1 array, or one complex array
// of rank 1, 2 or 3, as text. An extents line, then the values in row-major
// order between brackets, each right-aligned in a nine-character field with
// six significant digits, seven values to a line.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <iosfwd>
#include <vector>

// Writers: the text of one array at the stream's current position; the
// stream is neither opened, checked nor closed. Large arrays are formatted on
// OpenMP's threads (omp_get_max_threads); the text does not depend on them.
void write_array(std::ostream& out, const blitz::Array<double, 1>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a);
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a);

// Outcome of reading one array text.
enum class array_read_status {
  ok,
  bad_extents,    // an extent is missing, not a number, negative, or too large for an array; or
                  // the "x" between extents or the "[" before the values is missing (so a text of
                  // another rank than the reader's lands here); or the stream is not ready to read
  short_data,     // the text ends, or the "]" comes, before all announced values were read; or a
                  // seekable stream holds fewer characters than the announced values need
  bad_value,      // a value is not a number (or not a well-formed complex value), or the closing
                  // "]" does not follow the last announced value
  out_of_memory,  // memory ran out for the array or the reader's text, and no new handler is set
};

// Readers: one array text of rank N into a complex array, which takes the
// extents read (row-major, base 0). Real values read with imaginary part 0.
// Values are real numbers as the stream reads them (a leading "+", "inf" and
// "nan" included), "(re,im)" or "(re)". On success a seekable stream (a file,
// a string) is left just after the closing "]"; from a pipe, text after it
// may have been taken. On failure the array is left empty, the stream is
// marked failed and the status says why. Large arrays are read on OpenMP's
// threads; values and status do not depend on them. From a pipe the values
// are gathered before the array is made, so that extents the text does not
// back claim no memory.
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 1>& a);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 2>& a);
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 3>& a);

// The same reading in two steps, for callers that judge the extents before
// any value is read or any memory is claimed. read_array_extents reads the
// extents line of any rank: non-negative integers joined by "x", then the
// "["; on ok they are in `extents` (one too large for a long long as
// LLONG_MAX) and the stream stands just after the "[", from a pipe too;
// otherwise the status is bad_extents and `extents` is empty.
// read_array_values then reads the values and the closing "]" into an array
// of the given extents, as read_array does.
array_read_status read_array_extents(std::istream& in, std::vector<long long>& extents);
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 1>& extents,
                                    blitz::Array<std::complex<double>, 1>& a);
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 2>& extents,
                                    blitz::Array<std::complex<double>, 2>& a);
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 3>& extents,
                                    blitz::Array<std::complex<double>, 3>& a);

// Bytes of text the reader holds at most while reading one array, beside the
// array itself, unless one value's text is longer than a third of it (the
// reader then holds up to about three times that value's text). From a pipe
// the values are gathered in storage that doubles as they come and becomes
// the array: while it grows, up to the array's bytes more are held.
std::size_t array_reader_text_bytes();
