// The register-blocked complex product, written once over a vector of
// `lanes` doubles and compiled once per instruction set (matrix_product*.cpp).
// Everything here has internal linkage and uses no library code, so no copy
// built for a wider instruction set can stand in for another.
#pragma once

#include <cstddef>

#include "numerics/matrix_product.hpp"

namespace vantrel_internal {

namespace {

template <int lanes>
struct vector_of {
  // Loads and stores need no alignment.
  typedef double type __attribute__((vector_size(lanes * sizeof(double)), aligned(sizeof(double))));
};

// C(rows x vectors * lanes) = A(rows x k) B(k x vectors * lanes): rows and
// vectors fixed, so that the accumulators stay in registers. Every element
// adds its terms in increasing k: re += a_re b_re, re -= a_im b_im,
// im += a_re b_im, im += a_im b_re.
template <int lanes, int rows, int vectors>
inline void product_block(int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  typedef typename vector_of<lanes>::type vec;
  vec c_re[rows][vectors], c_im[rows][vectors];
  for (int r = 0; r < rows; ++r)
    for (int v = 0; v < vectors; ++v) c_re[r][v] = c_im[r][v] = vec{} * 0.0;
  for (int p = 0; p < k; ++p) {
    vec b_re[vectors], b_im[vectors];
    for (int v = 0; v < vectors; ++v) {
      b_re[v] = *reinterpret_cast<const vec*>(B.re + p * B.stride + v * lanes);
      b_im[v] = *reinterpret_cast<const vec*>(B.im + p * B.stride + v * lanes);
    }
    for (int r = 0; r < rows; ++r) {
      const double a_re = A.re[r * A.stride + p], a_im = A.im[r * A.stride + p];
      for (int v = 0; v < vectors; ++v) {
        c_re[r][v] += a_re * b_re[v];
        c_re[r][v] -= a_im * b_im[v];
        c_im[r][v] += a_re * b_im[v];
        c_im[r][v] += a_im * b_re[v];
      }
    }
  }
  for (int r = 0; r < rows; ++r)
    for (int v = 0; v < vectors; ++v) {
      *reinterpret_cast<vec*>(C.re + r * C.stride + v * lanes) = c_re[r][v];
      *reinterpret_cast<vec*>(C.im + r * C.stride + v * lanes) = c_im[r][v];
    }
}

const_split_matrix rows_from(const_split_matrix M, int row) {
  return {M.re + row * M.stride, M.im + row * M.stride, M.stride};
}
split_matrix rows_from(split_matrix M, int row) {
  return {M.re + row * M.stride, M.im + row * M.stride, M.stride};
}
const_split_matrix columns_from(const_split_matrix M, int column) {
  return {M.re + column, M.im + column, M.stride};
}
split_matrix columns_from(split_matrix M, int column) { return {M.re + column, M.im + column, M.stride}; }

// The rows left over after the full blocks, fewer than `rows`.
template <int lanes, int rows, int vectors>
void product_row_tail(int m, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  if constexpr (rows > 1) {
    if (m == rows - 1) return product_block<lanes, rows - 1, vectors>(k, A, B, C);
    product_row_tail<lanes, rows - 1, vectors>(m, k, A, B, C);
  }
}

// One panel of columns: all rows, `vectors` * `lanes` columns.
template <int lanes, int rows, int vectors>
void product_panel(int m, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  int i = 0;
  for (; i + rows <= m; i += rows)
    product_block<lanes, rows, vectors>(k, rows_from(A, i), B, rows_from(C, i));
  if (i < m) product_row_tail<lanes, rows, vectors>(m - i, k, rows_from(A, i), B, rows_from(C, i));
}

// The whole product: panels of `vectors` vectors, then single vectors for the
// columns left over (n is a multiple of `lanes`).
template <int lanes, int rows, int vectors>
void product(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  constexpr int panel = lanes * vectors;
  int j = 0;
  for (; j + panel <= n; j += panel)
    product_panel<lanes, rows, vectors>(m, k, A, columns_from(B, j), columns_from(C, j));
  for (; j < n; j += lanes) product_panel<lanes, rows, 1>(m, k, A, columns_from(B, j), columns_from(C, j));
}

}  // namespace

}  // namespace vantrel_internal
