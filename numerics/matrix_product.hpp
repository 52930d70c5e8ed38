// Complex matrix products for the separated field sums. Matrices are held as
// two row-major planes of doubles, one of real and one of imaginary parts, so
// that whole rows load into vector registers.
#pragma once

#include <cstddef>

namespace vantrel_internal {

struct split_matrix {
  double* re;
  double* im;
  std::ptrdiff_t stride;  // elements from one row to the next
};

struct const_split_matrix {
  const double* re;
  const double* im;
  std::ptrdiff_t stride;
};

// Column counts handed to complex_product must be a multiple of this; callers
// pad B and C with columns of their own (zeros in B stay zeros in C).
constexpr int product_column_multiple = 8;

// C (m x n) = A (m x k) B (k x n). Each element of C is the sum of its k terms
// taken in increasing k, formed the same way wherever the element lies, so the
// result does not depend on how callers split a product into pieces.
void complex_product(int m, int n, int k, const_split_matrix A, const_split_matrix B, split_matrix C);

}  // namespace vantrel_internal
