// Grid sampling: the steps of a record's axes, the sampled axes and the
// two-dimensional grids spread from them.
#pragma once

#include <blitz/array.h>

#include <tuple>

#include "parameters/vantrel_parameters.hpp"

namespace vantrel_internal {

// Step of an axis of n samples from lo to hi; 0 for a single sample.
double grid_step(int n, double lo, double hi);
// The sample at the upper end of that axis, lo + (n - 1) * step, as sample_axis
// forms it; lo for a single sample. Rounding may take it past hi.
double last_sample(int n, double lo, double hi);
// The axis lo + i * step, i = 0 .. n - 1 (index times step, added to lo).
void sample_axis(blitz::Array<double, 1>& axis, int n, double lo, double step);
// rows x columns grid whose row i holds values(i) in every column.
void spread_over_rows(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int columns);
// rows x columns grid whose column j holds values(j) in every row.
void spread_over_columns(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int rows);
// Simpson step for an axis: a zero step becomes 3 so that a one-sample axis weighs 1.
double simpson_step(double step);
// The steps of a record's axes, in the order x, y, z, theta, phi.
std::tuple<double, double, double, double, double> record_steps(const vantrel_parameters& p);

}  // namespace vantrel_internal
