// Plain number lists (the scrambled calculator's real and imaginary parts):
// get_number_of_data_points on any text counts what count_numbers counts, and
// the list reader fills a matrix of exactly that many elements with those
// numbers. (It may read more: "(5)" after the counted numbers is a complex
// value to it, not a number to the counter; its callers read only the count.)
#include <complex>
#include <fstream>
#include <sstream>
#include <vector>

#include "fuzz_support.hpp"
#include "numerics/calculator_support.hpp"
#include "numerics/file_utilities.hpp"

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

  // Row by row: three rows when the count allows, else one.
  const int rows = count % 3 == 0 && count > 0 ? 3 : 1;
  blitz::Array<cplx, 2> matrix;
  require(read_list(file.path(), rows, count / rows, matrix), "a matrix of the counted size is filled");
  for (int k = 0; k < count; ++k)
    require(matrix(k / (count / rows), k % (count / rows)) == cplx(numbers[k], 0),
            "the numbers in file order");
  return 0;
}
