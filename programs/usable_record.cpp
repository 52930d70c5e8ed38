// The frame's rejection of records that cannot be run, before anything is
// sized: negative counts, quantities derived from the record that are not
// finite numbers, pupil angles beyond pi / 2, grids that no array can address;
// for the radiation programs, far fields that the record already tells have
// no finite value, and for the chain, a second focal field that may not.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <vector>

#include "numerics/grids.hpp"
#include "numerics/messages.hpp"
#include "numerics/simpson_weights.hpp"
#include "programs/program_frame.hpp"

using namespace vantrel_internal;

namespace {

// Whether a grid of these counts has an element count that a complex array
// can address; beyond that the count would wrap instead of failing to allocate.
bool addressable(std::initializer_list<int> counts) {
  constexpr std::uint64_t limit = PTRDIFF_MAX / sizeof(std::complex<double>);
  std::uint64_t elements = 1;
  for (int n : counts) {
    if (__builtin_mul_overflow(elements, static_cast<std::uint64_t>(n), &elements) || elements > limit)
      return false;
  }
  return true;
}

// Whether the record passes the calculators' validation, whose message the
// calculator prints when it is made.
bool passes_validation(vantrel_parameters params) {
  std::streambuf* const errors = std::cerr.rdbuf(nullptr);
  const bool valid = params.test() == 1;
  std::cerr.rdbuf(errors);
  return valid;
}

// The largest magnitude of an axis's samples: those at its two ends, as the
// calculators sample it (a one-sample axis has only its lower bound).
double largest_sampled_magnitude(int n, double lo, double hi) {
  return std::max(std::fabs(lo), std::fabs(last_sample(n, lo, hi)));
}

struct derived_quantity {
  double value;
  const char* name;
};

// The first quantity that the calculators derive from the record and that is
// not a finite number, or null. The wave number as the calculators form it.
const char* non_finite_quantity(const vantrel_parameters& p) {
  const double k = 6.283185307179586 / p.lambda;
  const derived_quantity quantities[] = {
      {k, "The wave number 2 pi / lambda"},
      {k * p.f, "k f (wave number times focal length)"},
      {grid_step(p.Nx, p.xmin, p.xmax), "The x step (xmax - xmin) / (Nx - 1)"},
      {grid_step(p.Ny, p.ymin, p.ymax), "The y step (ymax - ymin) / (Ny - 1)"},
      {grid_step(p.Nz, p.zmin, p.zmax), "The z step (zmax - zmin) / (Nz - 1)"},
      {grid_step(p.Ntheta, p.theta_min, p.theta_max),
       "The theta step (theta_max - theta_min) / (Ntheta - 1)"},
      {grid_step(p.Nphi, p.phi_min, p.phi_max), "The phi step (phi_max - phi_min) / (Nphi - 1)"},
      {k * largest_sampled_magnitude(p.Nx, p.xmin, p.xmax), "k x (wave number times x coordinate)"},
      {k * largest_sampled_magnitude(p.Ny, p.ymin, p.ymax), "k y (wave number times y coordinate)"},
      {k * largest_sampled_magnitude(p.Nz, p.zmin, p.zmax), "k z (wave number times z coordinate)"},
  };
  for (const derived_quantity& q : quantities)
    if (!std::isfinite(q.value)) return q.name;
  return nullptr;
}

// The bound of the pupil angle whose samples reach beyond pi / 2, where
// sqrt(cos theta) has no value, or null. 1.5707963267948966 is the double
// nearest pi / 2, just below it; the last sample, formed from the step, may
// pass it even when theta_max does not.
const char* pupil_angle_beyond_half_pi(const vantrel_parameters& p) {
  const double half_pi = 1.5707963267948966;
  if (last_sample(p.Ntheta, p.theta_min, p.theta_max) > half_pi) return "beyond pi / 2 at theta_max";
  if (p.theta_min < -half_pi) return "beyond -pi / 2 at theta_min";
  return nullptr;
}

[[noreturn]] void refuse_non_finite(const char* quantity) {
  std::cerr << "Input error: " << quantity << " is not a finite number for this parameter record!\n";
  std::exit(-1);
}

// ---- Far field ------------------------------------------------------------------

const double four_pi = 12.566370614359172;

// An axis as the calculators sample it.
struct sampled_axis {
  sampled_axis(int count, double lo, double hi) : n(count), first(lo), step(grid_step(count, lo, hi)) {}
  double at(int i) const { return first + static_cast<double>(i) * step; }
  int n;
  double first, step;
};

// Distance from p to the nearest sample of the axis: the sample nearest by
// division or one of its neighbours, which rounding may make nearer.
double nearest_offset(const sampled_axis& a, double p) {
  int centre = 0;
  if (a.step > 0) {
    const double u = (p - a.first) / a.step;
    if (u >= a.n - 1)
      centre = a.n - 1;
    else if (u > 0)
      centre = static_cast<int>(std::lround(u));
  }
  double nearest = std::numeric_limits<double>::infinity();
  for (int i = std::max(0, centre - 1); i <= std::min(a.n - 1, centre + 1); ++i)
    nearest = std::min(nearest, std::fabs(p - a.at(i)));
  return nearest;
}

double farthest_offset(const sampled_axis& a, double p) {
  return std::max(std::fabs(p - a.first), std::fabs(p - a.at(a.n - 1)));
}

// Over every sampled point f s of the sphere and every grid point r, the
// least distance R = |f s - r| and the largest R^2, formed as the far field
// forms them.
struct sphere_distances {
  double nearest = std::numeric_limits<double>::infinity();
  double farthest_squared = 0;
};

sphere_distances distances_to_grid(const vantrel_parameters& p) {
  const sampled_axis x(p.Nx, p.xmin, p.xmax), y(p.Ny, p.ymin, p.ymax), z(p.Nz, p.zmin, p.zmax);
  const sampled_axis theta(p.Ntheta, p.theta_min, p.theta_max), phi(p.Nphi, p.phi_min, p.phi_max);
  std::vector<double> sin_phi(static_cast<size_t>(phi.n)), cos_phi(static_cast<size_t>(phi.n));
  for (int j = 0; j < phi.n; ++j) sin_phi[j] = std::sin(phi.at(j)), cos_phi[j] = std::cos(phi.at(j));
  sphere_distances d;
  for (int i = 0; i < theta.n; ++i) {
    const double st = std::sin(theta.at(i)), ct = std::cos(theta.at(i));
    for (int j = 0; j < phi.n; ++j) {
      const double point[3] = {(p.f * st) * cos_phi[j], (p.f * st) * sin_phi[j], p.f * ct};
      const double near[3] = {nearest_offset(x, point[0]), nearest_offset(y, point[1]),
                              nearest_offset(z, point[2])};
      const double far[3] = {farthest_offset(x, point[0]), farthest_offset(y, point[1]),
                             farthest_offset(z, point[2])};
      d.nearest = std::min(d.nearest, std::sqrt((near[0] * near[0] + near[1] * near[1]) + near[2] * near[2]));
      d.farthest_squared =
          std::max(d.farthest_squared, (far[0] * far[0] + far[1] * far[1]) + far[2] * far[2]);
    }
  }
  return d;
}

// ---- Chain ------------------------------------------------------------------------

// Logarithm of the sum of an axis's Simpson weights, each times factor(sample).
double log_weight_sum(const sampled_axis& a, double (*factor)(double)) {
  const blitz::Array<double, 1> w = simpson_13_axis_weights(a.n, simpson_step(a.step));
  double sum = 0;
  for (int i = 0; i < a.n; ++i) sum += w(i) * factor(a.at(i));
  return std::log(sum);
}

double one(double) { return 1.0; }

// Logarithm of the largest magnitude a focal field can reach from a pupil
// field of magnitude 1: |prefactor| = f / lambda times the sum over the pupil
// of the Simpson weights times sin(theta) sqrt(cos(theta)); the lens's
// rotation keeps the pupil field's magnitude.
double log_focus_gain(const vantrel_parameters& p) {
  const sampled_axis theta(p.Ntheta, p.theta_min, p.theta_max), phi(p.Nphi, p.phi_min, p.phi_max);
  const double rings =
      log_weight_sum(theta, [](double t) { return std::fabs(std::sin(t)) * std::sqrt(std::cos(t)); });
  return (std::log(p.f) - std::log(p.lambda)) + rings + log_weight_sum(phi, one);
}

// Logarithm of the largest magnitude the far field, then the refracted field,
// can reach from a dipole field of magnitude 1: each grid point adds at most
// its Simpson weight over 4 pi R, and the collecting lens divides by
// sqrt(cos(theta)), least at the theta sample farthest from the axis.
double log_radiation_gain(const vantrel_parameters& p, double nearest) {
  const double grid = log_weight_sum(sampled_axis(p.Nx, p.xmin, p.xmax), one) +
                      log_weight_sum(sampled_axis(p.Ny, p.ymin, p.ymax), one) +
                      log_weight_sum(sampled_axis(p.Nz, p.zmin, p.zmax), one);
  const double least_cos =
      std::min(std::cos(p.theta_min), std::cos(last_sample(p.Ntheta, p.theta_min, p.theta_max)));
  return grid - std::log(four_pi * nearest) - 0.5 * std::log(least_cos);
}

}  // namespace

void reject_unusable_record(const vantrel_parameters& params) {
  if (params.Nx < 0 || params.Ny < 0 || params.Nz < 0 || params.Ntheta < 0 || params.Nphi < 0) {
    vantrel_parameters record = params;
    record.test();
    print_fatal_error("Input error: Check your parameter input!\n");
  }
  if (passes_validation(params)) {
    if (const char* quantity = non_finite_quantity(params)) refuse_non_finite(quantity);
    if (const char* bound = pupil_angle_beyond_half_pi(params)) {
      std::cerr << "Input error: The theta samples reach " << bound << ", where a lens takes no ray!\n";
      std::exit(-1);
    }
  }
  if (!addressable({params.Nx, params.Ny, params.Nz}) || !addressable({params.Ntheta, params.Nphi}))
    out_of_memory();
}

void reject_unusable_far_field_record(const vantrel_parameters& params) {
  if (!passes_validation(params)) return;
  if (!std::isfinite(params.f * params.f)) refuse_non_finite("f^2 (focal length squared)");
  const sphere_distances d = distances_to_grid(params);
  if (!std::isfinite(d.farthest_squared))
    refuse_non_finite(
        "R^2 (squared distance from a sampled point of the sphere of radius f to the farthest grid point)");
  if (!std::isfinite(1.0 / (((four_pi * d.nearest) * d.nearest) * d.nearest)))
    refuse_non_finite(
        "1 / R^3 (R the distance from a sampled point of the sphere of radius f to the nearest grid point)");
}

void reject_unusable_chain_record(const vantrel_parameters& params) {
  if (!passes_validation(params)) return;
  const double nearest = distances_to_grid(params).nearest;
  const double log_bound = 2 * log_focus_gain(params) + log_radiation_gain(params, nearest);
  if (!(log_bound <= std::log(DBL_MAX)))
    refuse_non_finite("The largest magnitude that the chain's second focal field can reach");
}
