// Composite Simpson 1/3 weight grids: the outer product of one-dimensional
// weights h/3 * (1, 4, 2, 4, ..., 2, 4, 1) along each axis.
#pragma once

#include <blitz/array.h>

namespace vantrel_internal {
// The weights of one axis of n samples (odd, positive; not checked) and step h.
blitz::Array<double, 1> simpson_13_axis_weights(int n, double h);
}  // namespace vantrel_internal

// Counts must be odd and positive, otherwise the process ends with status -1.
blitz::Array<double, 2> calculate_simpson_13_weights(int n1, int n2, double h1, double h2);
blitz::Array<double, 3> calculate_simpson_13_weights(int n1, int n2, int n3, double h1, double h2, double h3);
