// Compiled for AVX-512F; called only after the run-time check. Plain loops and
// intrinsics only, so no shared inline code is emitted with these instructions.
#include <sleef.h>

#include <cstddef>

namespace vantrel_internal {

void sincos_vectors_avx512(const double* a, double* s, double* c, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 8) {
    const Sleef___m512d_2 r = Sleef_sincosd8_u35avx512f(_mm512_loadu_pd(a + i));
    _mm512_storeu_pd(s + i, r.x);
    _mm512_storeu_pd(c + i, r.y);
  }
}

}  // namespace vantrel_internal
