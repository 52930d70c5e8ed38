/*
 * Builds evenly spaced axes and grids from them. grid_step gives the spacing of n samples from lo
 * to hi, sample_axis and last_sample place sample i at lo + i * step, and the spread functions
 * copy a sampled axis across a two-dimensional grid, by rows or by columns.
 */
#include "numerics/grids.hpp"

namespace vantrel_internal {

double grid_step(int n, double lo, double hi) {
  // A single sample has no spacing, and this guard keeps n - 1 = 0 out of the division; for n = 5
  // from 0 to 1 the step is 0.25.
  if (n == 1) return 0.0;
  return (hi - lo) / static_cast<double>(n - 1);
}

double last_sample(int n, double lo, double hi) {
  // Formed exactly as sample_axis forms its last element, so both give the same value.
  return lo + static_cast<double>(n - 1) * grid_step(n, lo, hi);
}

void sample_axis(blitz::Array<double, 1>& axis, int n, double lo, double step) {
  axis.resize(n);
  for (int i = 0; i < n; ++i) axis(i) = lo + static_cast<double>(i) * step;
}

void spread_over_rows(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int columns) {
  const int rows = values.extent(0);
  grid.resize(rows, columns);
  for (int i = 0; i < rows; ++i) grid(i, blitz::Range::all()) = values(i);
}

void spread_over_columns(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int rows) {
  const int columns = values.extent(0);
  grid.resize(rows, columns);
  for (int j = 0; j < columns; ++j) grid(blitz::Range::all(), j) = values(j);
}

double simpson_step(double step) { return step == 0.0 ? 3.0 : step; }

std::tuple<double, double, double, double, double> record_steps(const vantrel_parameters& p) {
  return {grid_step(p.Nx, p.xmin, p.xmax), grid_step(p.Ny, p.ymin, p.ymax), grid_step(p.Nz, p.zmin, p.zmax),
          grid_step(p.Ntheta, p.theta_min, p.theta_max), grid_step(p.Nphi, p.phi_min, p.phi_max)};
}

}  // namespace vantrel_internal
