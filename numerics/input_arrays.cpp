/*
 * Reads the calculators' input arrays and checks field extents, ending the run with a fixed
 * message on any failure. read_one_array_file runs the protocol for one file in a fixed order:
 * open, read the extents line, compare it with the expected extents, read the values, close, then
 * report. A shape mismatch is reported before any value is read. Running out of memory goes to the
 * program's new handler where one is installed. The field readers call this protocol once per
 * component, and the setters check that all three given arrays have the extents before anything is
 * copied.
 */
#include "numerics/input_arrays.hpp"

#include <cstdlib>
#include <iostream>
#include <new>
#include <vector>

#include "focus/array_file.hpp"
#include "numerics/messages.hpp"

namespace vantrel_internal {

// ---- Input files and number lists -------------------------------------------

void open_input_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name) {
  // Clears flags left on the shared stream by an earlier file, so that fail() reflects only this
  // open.
  infile.clear();
  infile.open(name, std::ios::in);
  if (infile.fail()) {
    // The message is built in err_stream and handed to print_fatal_error, which the header says
    // ends the process.
    reset_stream(err_stream);
    err_stream << "Unable to read file " << name << "\n";
    print_fatal_error(err_stream.str());
  }
}

void fatal_malformed_data_error(std::stringstream& err_stream, const std::string& name) {
  reset_stream(err_stream);
  err_stream << "Data in file " << name << " are short or malformed!\n";
  print_fatal_error(err_stream.str());
}

namespace {

// Memory ran out for the array: the program's own handler of a failed
// allocation ends the run, as it does for every other allocation; without
// one, the programs' memory message and exit status -1.
[[noreturn]] void fatal_memory_error() {
  // If the installed handler returns, the message and the exit below still follow.
  if (const std::new_handler handler = std::get_new_handler()) handler();
  std::cerr << "Input error: Not enough memory for the arrays of this parameter record!\n";
  std::exit(-1);
}

}  // namespace

// Reads in row-major order. On failure, the elements read so far stay written and the later ones
// keep their old values.
bool read_numbers(std::istream& in, blitz::Array<std::complex<double>, 2>& into) {
  for (int i = 0; i < into.extent(0); ++i)
    for (int j = 0; j < into.extent(1); ++j)
      if (!(in >> into(i, j))) return false;
  return true;
}

// ---- Array files ------------------------------------------------------------

namespace {

template <int N>
bool has_extents(const std::vector<long long>& extents, const blitz::TinyVector<int, N>& expected) {
  // The rank is compared first, so the loop below never indexes past the end of extents.
  if (extents.size() != N) return false;
  for (int d = 0; d < N; ++d)
    if (extents[static_cast<std::size_t>(d)] != expected(d)) return false;
  return true;
}

template <int N>
[[noreturn]] void fatal_dimensions_error(std::stringstream& err_stream, const std::string& name,
                                         const blitz::TinyVector<int, N>& expected,
                                         mismatch_wording wording) {
  reset_stream(err_stream);
  err_stream << "Dimensions of data in file " << name << " do not match";
  // For expected extents (4, 3) this adds " with 4 x 3", giving "...do not match with 4 x 3!".
  if (wording == mismatch_wording::naming_extents) {
    err_stream << " with " << expected(0);
    for (int d = 1; d < N; ++d) err_stream << " x " << expected(d);
  }
  err_stream << "!\n";
  print_fatal_error(err_stream.str());
}

void close_input_file(std::ifstream& infile) {
  // Closing and then clearing leaves the shared stream ready to open the next file.
  infile.close();
  infile.clear();
}

// The extents line is judged before any value is read: a well-formed array
// of another shape gets the dimensions message, whatever its values.
template <int N>
void read_one_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                         blitz::Array<std::complex<double>, N>& into,
                         const blitz::TinyVector<int, N>& expected, mismatch_wording wording) {
  open_input_file(infile, err_stream, name);
  std::vector<long long> extents;
  array_read_status status = read_array_extents(infile, extents);
  // The file is closed before the fatal error, which does not return.
  if (status == array_read_status::ok && !has_extents(extents, expected)) {
    close_input_file(infile);
    fatal_dimensions_error(err_stream, name, expected, wording);
  }
  // Values are read only after the extents line has been read and matched.
  if (status == array_read_status::ok) status = read_array_values(infile, expected, into);
  close_input_file(infile);
  // Running out of memory is checked before the general failure, so it gets its own message and
  // not the malformed-data one.
  if (status == array_read_status::out_of_memory) fatal_memory_error();
  if (status != array_read_status::ok) fatal_malformed_data_error(err_stream, name);
}

}  // namespace

void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 2>& into, int rows, int columns,
                     mismatch_wording wording) {
  read_one_array_file<2>(infile, err_stream, name, into, blitz::TinyVector<int, 2>(rows, columns), wording);
}

void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 3>& into, int n1, int n2, int n3) {
  read_one_array_file<3>(infile, err_stream, name, into, blitz::TinyVector<int, 3>(n1, n2, n3),
                         mismatch_wording::plain);
}

void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 2> (&into)[3], int rows, int columns) {
  // Components are read in the order x, y, z. A failure in any file ends the run before the next
  // file is opened.
  for (int c = 0; c < 3; ++c) read_array_file(infile, err_stream, names[c], into[c], rows, columns);
}

void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 3> (&into)[3], int n1, int n2, int n3) {
  for (int c = 0; c < 3; ++c) read_array_file(infile, err_stream, names[c], into[c], n1, n2, n3);
}

// ---- Field setters from arrays ------------------------------------------------

namespace {

// Compares the extents of an existing array, unlike the overload above, which compares the extents
// read from a file.
template <int N>
bool has_extents(const blitz::Array<std::complex<double>, N>& a, const blitz::TinyVector<int, N>& extents) {
  for (int d = 0; d < N; ++d)
    if (a.extent(d) != extents(d)) return false;
  return true;
}

template <int N>
void require_field_shape(std::stringstream& err_stream, const blitz::Array<std::complex<double>, N>& a_x,
                         const blitz::Array<std::complex<double>, N>& a_y,
                         const blitz::Array<std::complex<double>, N>& a_z,
                         const blitz::TinyVector<int, N>& extents) {
  // All three components must match; one wrong component fails the whole field.
  if (has_extents(a_x, extents) && has_extents(a_y, extents) && has_extents(a_z, extents)) return;
  reset_stream(err_stream);
  // With extents (3, 4, 5) the message reads "...should be of size 3 x 4 x 5".
  err_stream << "Input error: Input matrices should be of size " << extents(0);
  for (int d = 1; d < N; ++d) err_stream << " x " << extents(d);
  err_stream << "\n";
  print_fatal_error(err_stream.str());
}

}  // namespace

void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& a_x,
                           const blitz::Array<std::complex<double>, 2>& a_y,
                           const blitz::Array<std::complex<double>, 2>& a_z, int rows, int columns) {
  require_field_shape<2>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 2>(rows, columns));
}

void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& a_x,
                           const blitz::Array<std::complex<double>, 3>& a_y,
                           const blitz::Array<std::complex<double>, 3>& a_z, int n1, int n2, int n3) {
  require_field_shape<3>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 3>(n1, n2, n3));
}

}  // namespace vantrel_internal
