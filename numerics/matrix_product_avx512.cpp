// Compiled for AVX-512F; called only after the run-time check.
#include "numerics/matrix_product_kernel.hpp"

namespace vantrel_internal {

// 6 rows x 16 columns: 24 accumulators, 4 operand vectors and 2 broadcasts of
// the 32 registers.
void complex_product_avx512(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  product<8, 6, 2>(m, n, k, A, B, C);
}

}  // namespace vantrel_internal
