// Layout of the array file text. The extents line ("5" for rank 1, "2 x 3"
// above), the opening bracket (" [ " on the next line for rank 1, "[ "
// above), then the values in row-major order: each right-aligned in a
// nine-character field and followed by a blank, real values as numbers,
// complex ones as "(re,im)". A line break ("\n" and two blanks) follows every
// seventh value of a count that runs over the whole array (ranks 1 and 3) or
// restarts with every row (rank 2, which also breaks the line after every
// row but the last). Last the closing bracket (" ]" for rank 1, "]\n" above).
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <string>

inline constexpr char line_break[] = "\n  ";
inline constexpr std::size_t line_break_chars = sizeof line_break - 1;

// The text before the first value: extents line and opening bracket.
std::string array_head(const int* extents, int rank);
// The text after the last value.
std::string array_tail(int rank);

// The line breaks between the brackets of an array without values: an empty
// rank-2 array still marks its rows.
long long line_breaks_without_values(const int* extents, int rank);

// The most characters one value takes in the text: its field (or its longer
// text), the blank, and up to two line breaks (rank 2: one after a seventh
// value and one at the end of the row).
std::size_t max_value_chars(const blitz::Array<double, 1>&);
std::size_t max_value_chars(const blitz::Array<std::complex<double>, 1>&);
std::size_t max_value_chars(const blitz::Array<std::complex<double>, 2>&);
std::size_t max_value_chars(const blitz::Array<std::complex<double>, 3>&);

// Writes the text of the values at row-major positions [first, last) at p,
// which has room for max_value_chars per value, and returns its end. The
// text of the whole array is that of its positions in any cut into ranges.
char* write_values_text(char* p, const blitz::Array<double, 1>& a, long long first, long long last);
char* write_values_text(char* p, const blitz::Array<std::complex<double>, 1>& a, long long first,
                        long long last);
char* write_values_text(char* p, const blitz::Array<std::complex<double>, 2>& a, long long first,
                        long long last);
char* write_values_text(char* p, const blitz::Array<std::complex<double>, 3>& a, long long first,
                        long long last);
