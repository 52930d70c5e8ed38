// Compiled for AVX2 and FMA; called only after the run-time check.
#include "numerics/matrix_product_kernel.hpp"

// 3 rows x 8 columns: 12 accumulators and 4 operand vectors of the 16 registers.
void complex_product_avx2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  product<4, 3, 2>(m, n, k, A, B, C);
}
