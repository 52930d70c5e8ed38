// Plain number lists (the scrambled calculator's real and imaginary parts):
// get_number_of_data_points on any text counts what count_numbers counts;
// read_number_sequence, which the scrambled calculator counts and reads a list
// with in one pass, takes exactly those numbers, in order, also from a stream
// that cannot seek (a pipe's), and stops at its limit; and the complex list
// reader fills a matrix of exactly that many elements with those numbers. (It
// may read more: "(5)" after the counted numbers is a complex value to it,
// not a number to the counter; its callers read only the count.)
#include <algorithm>
#include <complex>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz_support.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/input_arrays.hpp"
#include "tests/unseekable_stream.hpp"

using namespace vantrel_internal;

using fuzz_support::memory_file;
using fuzz_support::require;
using cplx = std::complex<double>;

namespace {

std::vector<double> numbers_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<double> numbers;
  double x;
  while (in >> x) numbers.push_back(x);
  return numbers;
}

// A rows x columns matrix read from the file with the list reader.
bool read_list(const std::string& path, int rows, int columns, blitz::Array<cplx, 2>& into) {
  std::ifstream in(path);
  require(in.is_open(), "the list file opens");
  into.resize(rows, columns);
  return read_numbers(in, into);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory_file file("number_list");
  file.assign(data, size);
  const std::string text = fuzz_support::as_text(data, size);

  const int count = get_number_of_data_points(file.path());
  std::istringstream in(text);
  require(count_numbers(in) == count, "count_numbers counts what get_number_of_data_points counts");
  const std::vector<double> numbers = numbers_of(text);
  require(static_cast<int>(numbers.size()) == count, "the count is the count of numbers read");
  test_support::unseekable_stream pipe_like(text);
  require(read_number_sequence(pipe_like) == numbers, "one pass from a stream that cannot seek");
  // As the scrambled calculator reads a list of an expected count: at most one number more.
  const std::size_t expected = static_cast<std::size_t>(count) / 2;
  std::istringstream limited(text);
  const std::vector<double> first = read_number_sequence(limited, expected + 1);
  require(first.size() == std::min(numbers.size(), expected + 1) &&
              std::equal(first.begin(), first.end(), numbers.begin()),
          "a limited pass takes the first numbers");

  // Row by row: three rows when the count allows, else one.
  const int rows = count % 3 == 0 && count > 0 ? 3 : 1;
  blitz::Array<cplx, 2> matrix;
  require(read_list(file.path(), rows, count / rows, matrix), "a matrix of the counted size is filled");
  for (int k = 0; k < count; ++k)
    require(matrix(k / (count / rows), k % (count / rows)) == cplx(numbers[k], 0),
            "the numbers in file order");
  return 0;
}
