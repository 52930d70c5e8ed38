// Sine and cosine of many angles at once, vectorised with SLEEF (within
// 3.5 ulp) for the widest instruction set the processor offers, chosen once
// at run time so that the same binary runs on any x86-64.
#pragma once

#include <cstddef>

namespace vantrel_internal {

void sincos_block(const double* angles, double* sines, double* cosines, std::size_t n);

}  // namespace vantrel_internal
