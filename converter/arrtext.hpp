// The array file converter: reads one array file of rank 1, 2 or 3 and writes
// its real (and imaginary) parts as plain value files, each number followed by
// a tab, with a shape file listing the extents beside each value file.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "focus/array_file.hpp"

// Which part of each complex element a value file holds.
enum class complex_part { real, imaginary };

// Writes the real or imaginary parts of `count` elements, each in the default
// stream format followed by "\t", to `path`, whole or not at all. A file that
// cannot be written ends the process.
void write_value_file(const std::string& path, const std::complex<double>* elements, std::size_t count,
                      complex_part part);

// Writes the extents, one per line, to `path`, whole or not at all. A file
// that cannot be written ends the process.
void write_shape_file(const std::string& path, const int* extents, int rank);

// Reads one complex array of rank N from the array file `name`. An unreadable
// file, one that does not hold an array of rank N, or one whose array does
// not fit in memory ends the process.
template <int N>
void read_bar(std::string name, blitz::Array<std::complex<double>, N>& a) {
  std::ifstream in(name);
  if (!in) {
    std::cerr << "Read error: Unable to read " << name << "!\n";
    std::exit(-1);
  }
  const array_read_status status = read_array(in, a);
  if (status == array_read_status::out_of_memory) {
    std::cerr << "Read error: Not enough memory to read " << name << "!\n";
    std::exit(-1);
  }
  if (status != array_read_status::ok) {
    std::cerr << "Read error: File " << name << " does not hold a valid array of rank " << N << "!\n";
    std::exit(-1);
  }
}

// Writes base.dat and base.dat.param for one part of the array and reports
// each file on standard output.
template <int N>
void save_double_arrtext(blitz::Array<std::complex<double>, N> a, std::string base, complex_part part) {
  const std::string value_path = base + ".dat";
  const std::string shape_path = value_path + ".param";
  // Arrays read from array files are row-major with contiguous storage, so the
  // storage order is the order of the data block.
  write_value_file(value_path, a.data(), static_cast<std::size_t>(a.numElements()), part);
  std::cout << "Stored: " << value_path << "\n";
  write_shape_file(shape_path, a.shape().data(), N);
  std::cout << "Stored: " << shape_path << "\n";
}

// Flag 'y': base_real and base_imag files; flag 'n': base files of the real parts.
template <int N>
void save_arrtext(blitz::Array<std::complex<double>, N> a, std::string base, char is_complex) {
  if (is_complex == 'y') {
    save_double_arrtext<N>(a, base + "_real", complex_part::real);
    save_double_arrtext<N>(a, base + "_imag", complex_part::imaginary);
  } else if (is_complex == 'n') {
    save_double_arrtext<N>(a, base, complex_part::real);
  } else {
    std::cerr << "Input error: Last input should be y or n!\n";
    std::exit(-1);
  }
}
