// Compiled for AVX2 and FMA; called only after the run-time check. Plain loops
// and intrinsics only, so no shared inline code is emitted with these instructions.
#include <sleef.h>

#include <cstddef>

namespace vantrel_internal {

void sincos_vectors_avx2(const double* a, double* s, double* c, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 4) {
    const Sleef___m256d_2 r = Sleef_sincosd4_u35avx2(_mm256_loadu_pd(a + i));
    _mm256_storeu_pd(s + i, r.x);
    _mm256_storeu_pd(c + i, r.y);
  }
}

}  // namespace vantrel_internal
