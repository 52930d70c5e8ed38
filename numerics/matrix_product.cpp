#include "numerics/matrix_product.hpp"

void complex_product(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  for (int i = 0; i < m; ++i) {
    double* c_re = C.re + i * C.stride;
    double* c_im = C.im + i * C.stride;
    for (int j = 0; j < n; ++j) c_re[j] = c_im[j] = 0.0;
    for (int p = 0; p < k; ++p) {
      const double a_re = A.re[i * A.stride + p], a_im = A.im[i * A.stride + p];
      const double* b_re = B.re + p * B.stride;
      const double* b_im = B.im + p * B.stride;
      for (int j = 0; j < n; ++j) {
        c_re[j] = (c_re[j] + a_re * b_re[j]) - a_im * b_im[j];
        c_im[j] = (c_im[j] + a_re * b_im[j]) + a_im * b_re[j];
      }
    }
  }
}
