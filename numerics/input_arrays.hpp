// The array-file reading protocol of the calculators: opening input files,
// reading arrays of known extents, checking a field's extents and reading
// plain lists of numbers, each failure ending the run with its message.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <istream>
#include <sstream>
#include <string>

namespace vantrel_internal {

// ---- Input files and number lists -------------------------------------------

// Opens `name` for reading on infile; a file that cannot be opened ends the
// process with "Unable to read file <name>".
void open_input_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name);
// "Data in file <name> are short or malformed!" through print_fatal_error.
[[noreturn]] void fatal_malformed_data_error(std::stringstream& err_stream, const std::string& name);
// Fills `into` row by row with whitespace-separated numbers from `in`, each
// read as a complex value (a bare number x gives (x, 0)); false as soon as one
// cannot be read.
bool read_numbers(std::istream& in, blitz::Array<std::complex<double>, 2>& into);

// ---- Array files ------------------------------------------------------------

// How the dimensions message ends: "do not match!" or, for the scrambler,
// "do not match with <rows> x <columns>!".
enum class mismatch_wording { plain, naming_extents };

// Opens `name`, reads one complex array of the given extents and closes the
// file. The process ends with
// - "Unable to read file <name>" when the file cannot be opened;
// - "Dimensions of data in file <name> do not match..." when its text opens
//   with a well-formed extents line (of any rank) whose rank or extents
//   differ from the given ones; no value is read then;
// - "Data in file <name> are short or malformed!" when its text is not a
//   well-formed array of the given extents;
// - when memory runs out for the array, the program's handler of failed
//   allocations, or else "Input error: Not enough memory for the arrays of
//   this parameter record!\n" (no "!!!! " before it).
void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 2>& into, int rows, int columns,
                     mismatch_wording wording = mismatch_wording::plain);
void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 3>& into, int n1, int n2, int n3);

// The x, y and z components of a field from three array files, read in that
// order; each file is checked and read before the next is opened, so a
// failure leaves the caller's field untouched.
void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 2> (&into)[3], int rows, int columns);
void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 3> (&into)[3], int n1, int n2, int n3);

// ---- Field setters from arrays ------------------------------------------------

// Ends the process with "Input error: Input matrices should be of size
// <n1> x <n2>[ x <n3>]" unless all three components have the given extents,
// so that a setter never copies across arrays of other shapes.
void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& a_x,
                           const blitz::Array<std::complex<double>, 2>& a_y,
                           const blitz::Array<std::complex<double>, 2>& a_z, int rows, int columns);
void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& a_x,
                           const blitz::Array<std::complex<double>, 3>& a_y,
                           const blitz::Array<std::complex<double>, 3>& a_z, int n1, int n2, int n3);

}  // namespace vantrel_internal
