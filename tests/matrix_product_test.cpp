// The complex product against a plain loop of std::complex products.
#include "numerics/matrix_product.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

using namespace vantrel_internal;

// The variants for each instruction set, besides the one chosen at run time.
namespace vantrel_internal {
void complex_product_avx512(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);
void complex_product_avx2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);
void complex_product_sse2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);
}  // namespace vantrel_internal

namespace {

using product_function = void (*)(int, int, int, const_split_matrix, const_split_matrix, split_matrix);

// The chosen variant and every variant this processor can run.
std::vector<std::pair<const char*, product_function>> variants() {
  std::vector<std::pair<const char*, product_function>> out = {{"chosen", complex_product},
                                                               {"sse2", complex_product_sse2}};
  if (__builtin_cpu_supports("avx512f")) out.push_back({"avx512", complex_product_avx512});
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
    out.push_back({"avx2", complex_product_avx2});
  return out;
}

struct matrix {
  int rows, columns;
  std::vector<double> re, im;
  matrix(int r, int c) : rows(r), columns(c), re(static_cast<std::size_t>(r) * c), im(re.size()) {}
  std::complex<double> at(int i, int j) const { return {re[i * columns + j], im[i * columns + j]}; }
  const_split_matrix view() const { return {re.data(), im.data(), columns}; }
  split_matrix span() { return {re.data(), im.data(), columns}; }
};

// Entries of both signs and of several magnitudes, from a fixed sequence.
matrix filled(int rows, int columns, double seed) {
  matrix m(rows, columns);
  for (std::size_t q = 0; q < m.re.size(); ++q) {
    m.re[q] = std::sin(seed + 1.3 * q) * (1 + q % 5);
    m.im[q] = std::cos(seed * 2 + 0.7 * q) / (1 + q % 3);
  }
  return m;
}

}  // namespace

TEST(complex_product, agrees_with_complex_arithmetic) {
  struct Case {
    int m, n, k;
  };
  // Row counts around every register block, column counts of one and of
  // several vectors, inner sizes from none to many.
  const Case cases[] = {{1, 8, 1},     {6, 16, 201}, {7, 24, 41}, {5, 8, 3},    {13, 40, 17},
                        {96, 64, 101}, {2, 8, 0},    {12, 32, 1}, {3, 56, 250}, {1, 8, 1000}};
  for (const auto& [name, product] : variants())
    for (const Case& c : cases) {
      const matrix A = filled(c.m, c.k, 0.1), B = filled(c.k, c.n, 0.9);
      matrix C(c.m, c.n);
      product(c.m, c.n, c.k, A.view(), B.view(), C.span());
      double worst = 0, scale = 0;
      for (int i = 0; i < c.m; ++i)
        for (int j = 0; j < c.n; ++j) {
          std::complex<double> expected = 0;
          double magnitude = 0;
          for (int p = 0; p < c.k; ++p) {
            expected += A.at(i, p) * B.at(p, j);
            magnitude += std::abs(A.at(i, p) * B.at(p, j));
          }
          worst = std::max(worst, std::abs(C.at(i, j) - expected));
          scale = std::max(scale, magnitude);
        }
      EXPECT_LE(worst, 1e-15 * std::max(scale, 1.0))
          << name << ": " << c.m << " x " << c.k << " times " << c.k << " x " << c.n;
    }
}

// Callers split products among threads: an element must come out the same
// wherever it lies in the product it is computed in.
TEST(complex_product, an_element_does_not_depend_on_how_the_product_is_split) {
  const int m = 19, n = 48, k = 77;
  const matrix A = filled(m, k, 0.4), B = filled(k, n, 2.2);
  for (const auto& [name, product] : variants()) {
    matrix whole(m, n);
    product(m, n, k, A.view(), B.view(), whole.span());
    for (int first_row : {0, 5, 13}) {
      for (int first_column : {0, 8, 40}) {
        const int rows = m - first_row, columns = n - first_column;
        matrix part(rows, columns);
        product(rows, columns, k, {A.re.data() + first_row * k, A.im.data() + first_row * k, k},
                {B.re.data() + first_column, B.im.data() + first_column, n}, part.span());
        for (int i = 0; i < rows; ++i)
          for (int j = 0; j < columns; ++j)
            ASSERT_EQ(part.at(i, j), whole.at(first_row + i, first_column + j))
                << name << ": element " << first_row + i << ", " << first_column + j;
      }
    }
  }
}
