#include "numerics/fast_trig.hpp"

#include <sleef.h>

#include <algorithm>

namespace vantrel_internal {

// Whole vectors only: n is a multiple of the vector width. The wider variants
// live in sources of their own, compiled for their instruction sets.
void sincos_vectors_avx512(const double* a, double* s, double* c, std::size_t n);
void sincos_vectors_avx2(const double* a, double* s, double* c, std::size_t n);

namespace {

void sincos_vectors_sse2(const double* a, double* s, double* c, std::size_t n) {
  for (std::size_t i = 0; i < n; i += 2) {
    const Sleef___m128d_2 r = Sleef_sincosd2_u35sse2(_mm_loadu_pd(a + i));
    _mm_storeu_pd(s + i, r.x);
    _mm_storeu_pd(c + i, r.y);
  }
}

struct sincos_variant {
  void (*vectors)(const double*, double*, double*, std::size_t);
  std::size_t width;
};

sincos_variant best_variant() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return {sincos_vectors_avx512, 8};
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return {sincos_vectors_avx2, 4};
  return {sincos_vectors_sse2, 2};
}

}  // namespace

void sincos_block(const double* angles, double* sines, double* cosines, std::size_t n) {
  static const sincos_variant variant = best_variant();
  const std::size_t whole = n - n % variant.width;
  variant.vectors(angles, sines, cosines, whole);
  if (whole == n) return;
  // The tail is padded into one more vector, so every angle takes the same algorithm.
  double a[8] = {}, s[8], c[8];
  std::copy(angles + whole, angles + n, a);
  variant.vectors(a, s, c, variant.width);
  std::copy(s, s + (n - whole), sines + whole);
  std::copy(c, c + (n - whole), cosines + whole);
}

}  // namespace vantrel_internal
