// The frame's rejection of records that cannot be run, before anything is
// sized: negative counts, quantities derived from the record that are not
// finite numbers, grids that no array can address.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <iostream>

#include "numerics/grids.hpp"
#include "numerics/messages.hpp"
#include "programs/program_frame.hpp"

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

double largest_magnitude(double lo, double hi) { return std::max(std::fabs(lo), std::fabs(hi)); }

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
      {k * largest_magnitude(p.xmin, p.xmax), "k x (wave number times x coordinate)"},
      {k * largest_magnitude(p.ymin, p.ymax), "k y (wave number times y coordinate)"},
      {k * largest_magnitude(p.zmin, p.zmax), "k z (wave number times z coordinate)"},
  };
  for (const derived_quantity& q : quantities)
    if (!std::isfinite(q.value)) return q.name;
  return nullptr;
}

}  // namespace

void reject_unusable_record(const vantrel_parameters& params) {
  if (params.Nx < 0 || params.Ny < 0 || params.Nz < 0 || params.Ntheta < 0 || params.Nphi < 0) {
    vantrel_parameters record = params;
    record.test();
    print_fatal_error("Input error: Check your parameter input!\n");
  }
  if (passes_validation(params)) {
    if (const char* quantity = non_finite_quantity(params)) {
      std::cerr << "Input error: " << quantity << " is not a finite number for this parameter record!\n";
      std::exit(-1);
    }
  }
  if (!addressable({params.Nx, params.Ny, params.Nz}) || !addressable({params.Ntheta, params.Nphi}))
    out_of_memory();
}
