// Compiled for AVX2 and FMA; called only after the run-time check.
#include "numerics/matrix_product_kernel.hpp"

namespace vantrel_internal {

// 2 rows x 8 columns: 8 accumulators, 4 operand vectors and 2 broadcasts of
// the 16 registers.
void complex_product_avx2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  product<4, 2, 2>(m, n, k, A, B, C);
}

}  // namespace vantrel_internal
