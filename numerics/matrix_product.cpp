#include "numerics/matrix_product.hpp"

#include "numerics/matrix_product_kernel.hpp"

namespace vantrel_internal {

// The wider variants live in sources of their own, compiled for their
// instruction sets.
void complex_product_avx512(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);
void complex_product_avx2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);

// The baseline for every x86-64: 3 rows x 4 columns.
void complex_product_sse2(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  product<2, 3, 2>(m, n, k, A, B, C);
}

namespace {

using product_variant = void (*)(int, int, int, const_split_matrix, const_split_matrix, split_matrix);

product_variant best_variant() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return complex_product_avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return complex_product_avx2;
  return complex_product_sse2;
}

}  // namespace

void complex_product(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C) {
  static const product_variant variant = best_variant();
  variant(m, n, k, A, B, C);
}

}  // namespace vantrel_internal
