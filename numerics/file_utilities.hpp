// Small file and directory utilities shared by the calculators and programs.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <limits>
#include <string>
#include <vector>

// "File error: Unable to read <name>!" on standard error, then exit status -1.
[[noreturn]] void file_read_error(std::string name);

// Creates a directory and its missing parents (an existing one is fine).
// 1 on success; 0 after "directory creation error! - directory: <name>".
int my_mkdir(std::string name);

namespace vantrel_internal {
// The count of whitespace-separated numbers from the stream's position up to
// its end or the first text that is not a number; the stream is left failed.
int count_numbers(std::istream& in);
}  // namespace vantrel_internal

// The count of whitespace-separated numbers from the start of the file up to
// its end or the first text that is not a number.
int get_number_of_data_points(std::string filename);

// The count of numbers in a polynomial coefficient file minus one (the
// polynomial's degree), after a "File: " line on standard output.
int determine_poly_fit_order(std::string filename);

// ---- Numbers read in one pass -------------------------------------------------
// A pipe or FIFO can be read only once and cannot be rewound, so a reader that
// needs both the count of a file's numbers and the numbers takes them from one
// pass over one open file.

namespace vantrel_internal {

// The numbers from the stream's position up to its end, the first text that is
// not a number, or `limit` numbers, whichever comes first.
std::vector<double> read_number_sequence(std::istream& in,
                                         std::size_t limit = std::numeric_limits<std::size_t>::max());

// The numbers of a polynomial coefficient file, read once, after the "File: "
// line that determine_poly_fit_order writes; ends the process through
// file_read_error when the file cannot be opened.
std::vector<double> read_polynomial_coeff_file(std::string filename);

}  // namespace vantrel_internal
