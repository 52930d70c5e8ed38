// arrtext <filename.bar> <dimensions> <isComplex (y/n)>: turns an array file
// into plain value and shape files in a "data_files/" directory beside it.
#include "converter/arrtext.hpp"

#include <charconv>
#include <vector>

#include "numerics/file_utilities.hpp"
#include "numerics/result_file.hpp"
#include "numerics/thread_team.hpp"

using namespace vantrel_internal;

namespace {

[[noreturn]] void file_write_error(const std::string& path) {
  std::cerr << "File error: Unable to write " << path << "!\n";
  std::exit(-1);
}

// Everything up to and including the last '/' of a path; empty without one.
std::string directory_part(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The base name less its last four characters (the ".bar"); shorter names stay whole.
std::string stem_of(const std::string& path) {
  const std::string base = path.substr(directory_part(path).size());
  return base.size() < 4 ? base : base.substr(0, base.size() - 4);
}

[[noreturn]] void usage() {
  std::cout << "Format: arrtext <filename.bar> <dimensions> <isComplex (y/n)>\n";
  std::exit(0);
}

template <int N>
void convert(const std::string& input, const std::string& target_base, char is_complex) {
  blitz::Array<std::complex<double>, N> a;
  read_bar<N>(input, a);
  save_arrtext<N>(a, target_base, is_complex);
}

}  // namespace

void write_value_file(const std::string& path, const std::complex<double>* elements, std::size_t count,
                      complex_part part) {
  // Numbers are formatted as %g with precision 6 (the stream's default) into
  // a buffer that is written in large blocks: files hold millions of values.
  const auto write_values = [=](std::ostream& out) {
    constexpr std::size_t block = 1 << 16;
    constexpr std::size_t longest_number = 32;
    std::vector<char> buffer(block + longest_number);
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const double value = part == complex_part::imaginary ? elements[i].imag() : elements[i].real();
      char* const first = buffer.data() + used;
      char* const end =
          std::to_chars(first, first + longest_number - 1, value, std::chars_format::general, 6).ptr;
      *end = '\t';
      used = static_cast<std::size_t>(end + 1 - buffer.data());
      if (used >= block) {
        out.write(buffer.data(), static_cast<std::streamsize>(used));
        used = 0;
      }
    }
    out.write(buffer.data(), static_cast<std::streamsize>(used));
  };
  std::ofstream out;
  if (!write_result_file(out, path, write_values, std::ios::binary)) file_write_error(path);
}

void write_shape_file(const std::string& path, const int* extents, int rank) {
  const auto write_extents = [=](std::ostream& out) {
    for (int r = 0; r < rank; ++r) out << extents[r] << "\n";
  };
  std::ofstream out;
  if (!write_result_file(out, path, write_extents)) file_write_error(path);
}

int main(int argc, char* argv[]) {
  if (argc != 4) usage();
  use_thread_team();
  const std::string input = argv[1];
  const int rank = std::atoi(argv[2]);
  if (rank < 1 || rank > 11) {
    std::cerr << "Input error: Second input should be between 1 and 11 (inclusive)!\n";
    return -1;
  }
  const char is_complex = argv[3][0];
  if (is_complex != 'y' && is_complex != 'n') {
    std::cerr
        << "Input error: Third input should be y or n indicating whether the matrix is complex or not!\n";
    return -1;
  }

  const std::string target_directory = directory_part(input) + "data_files/";
  my_mkdir(target_directory);
  const std::string target_base = target_directory + stem_of(input);

  // Ranks 4 to 11 are accepted but have no array file reader: nothing more is done.
  if (rank == 1) convert<1>(input, target_base, is_complex);
  if (rank == 2) convert<2>(input, target_base, is_complex);
  if (rank == 3) convert<3>(input, target_base, is_complex);
  return 0;
}
