#include "numerics/file_utilities.hpp"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

void file_read_error(std::string name) {
  std::cerr << "File error: Unable to read " << name << "!\n";
  std::exit(-1);
}

int my_mkdir(std::string name) {
  // No shell: the name is a path taken literally, blanks and all.
  std::error_code error;
  std::filesystem::create_directories(name, error);
  if (error) {
    std::cerr << "directory creation error! - directory: " << name << std::endl;
    return 0;
  }
  return 1;
}

int vantrel_internal::count_numbers(std::istream& in) {
  // A number that ends at the end of the file counts: its extraction succeeds
  // and only sets eof; the next extraction then fails.
  int count = 0;
  double value;
  while (in >> value) ++count;
  return count;
}

namespace {

std::ifstream open_or_end(const std::string& filename) {
  std::ifstream in(filename);
  if (!in.is_open()) file_read_error(filename);
  return in;
}

int count_numbers_in_file(const std::string& filename) {
  std::ifstream in = open_or_end(filename);
  return vantrel_internal::count_numbers(in);
}

void print_poly_fit_order(const std::string& filename, int order) {
  std::cout << "File: " << filename << " -  polynomial fit order " << order << std::endl;
}

}  // namespace

int get_number_of_data_points(std::string filename) { return count_numbers_in_file(filename); }

int determine_poly_fit_order(std::string filename) {
  const int order = count_numbers_in_file(filename) - 1;
  print_poly_fit_order(filename, order);
  return order;
}

// ---- Numbers read in one pass -------------------------------------------------

std::vector<double> vantrel_internal::read_number_sequence(std::istream& in, std::size_t limit) {
  std::vector<double> numbers;
  double value;
  while (numbers.size() < limit && in >> value) numbers.push_back(value);
  return numbers;
}

std::vector<double> vantrel_internal::read_polynomial_coeff_file(std::string filename) {
  std::ifstream in = open_or_end(filename);
  std::vector<double> coeffs = read_number_sequence(in);
  print_poly_fit_order(filename, static_cast<int>(coeffs.size()) - 1);
  return coeffs;
}
