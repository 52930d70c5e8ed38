#include "radiation/far_field_sum.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "numerics/progress.hpp"
#include "radiation/far_field_direct.hpp"
#include "radiation/far_field_expansion.hpp"
#include "radiation/far_field_separated.hpp"

namespace vantrel_internal {

namespace {

// The expansion is offered only while every grid point stays within this
// fraction of the least distance from the grid's centre to the sphere.
const double largest_expansion_ratio = 0.5;
// The truncation bound that an order must reach, relative to sum W |E| / (4 pi f).
const double expansion_tolerance = 1e-13;
// One term of the direct sum (square root, division, sine and cosine) costs
// about as much as this many complex multiply-adds of the separated sum.
const double direct_term_cost = 16.0;
const int orders = amplitude_expansion::max_order + 1;

}  // namespace

struct far_field_sum::shared_state {
  shared_state(progress_report report, int n_theta, int n_phi) : progress(report, n_theta, n_phi) {}

  step_progress progress;
  far_field_plan plan;
  double centre[3] = {0, 0, 0};  // of the grid's bounding box
  double reach = 0;              // f - |centre|: the least distance from the centre to the sphere
  bool expandable = false;       // every grid point well inside that distance
  // While the method is still to be chosen, per x plane: sum of |W| |E|,
  // then the sum of |W| |E| times the remainder bound of each order at the
  // point. Empty otherwise.
  std::vector<double> partials;
  std::unique_ptr<far_field_direct> direct;
  std::unique_ptr<far_field_separated> separated;
};

namespace {

// Middle and half width of an axis's samples.
void axis_extent(const blitz::Array<double, 1>& axis, double& middle, double& half) {
  double lo = axis(0), hi = axis(0);
  for (int i = 1; i < axis.extent(0); ++i) lo = std::min(lo, axis(i)), hi = std::max(hi, axis(i));
  middle = 0.5 * (lo + hi), half = 0.5 * (hi - lo);
}

// The grid's centre and extent beside the sphere: the expansion converges
// only for grid points closer to the centre than the sphere is.
void set_geometry(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                  const blitz::Array<double, 1>& z, double f, double centre[3], double& reach,
                  bool& expandable) {
  double half[3];
  axis_extent(x, centre[0], half[0]);
  axis_extent(y, centre[1], half[1]);
  axis_extent(z, centre[2], half[2]);
  const double radius = std::sqrt(half[0] * half[0] + half[1] * half[1] + half[2] * half[2]);
  reach = f - std::sqrt(centre[0] * centre[0] + centre[1] * centre[1] + centre[2] * centre[2]);
  expandable =
      std::isfinite(radius) && std::isfinite(reach) && reach > 0 && radius <= largest_expansion_ratio * reach;
}

}  // namespace

far_field_sum::far_field_sum(const blitz::Array<double, 1>& x, const blitz::Array<double, 1>& y,
                             const blitz::Array<double, 1>& z, const blitz::Array<double, 3>& weights,
                             const blitz::Array<std::complex<double>, 3>& Ex,
                             const blitz::Array<std::complex<double>, 3>& Ey,
                             const blitz::Array<std::complex<double>, 3>& Ez)
    : x_(x), y_(y), z_(z), weights_(weights), Ex_(Ex), Ey_(Ey), Ez_(Ez) {}

long long far_field_sum::work_bytes(long long nx, long long ny, long long nz, long long n_theta,
                                    long long n_phi, int threads) {
  long long separated = 0;
  for (int order = 0; order <= amplitude_expansion::max_order; ++order)
    separated =
        std::max(separated, far_field_separated::work_bytes(nx, ny, nz, n_theta, n_phi, order, threads));
  const long long plan = 8 * nx * (orders + 1);
  return plan + std::max(separated, far_field_direct::work_bytes(nx, ny, nz));
}

// For x plane ix, in a fixed order: the sums that bound the truncation error
// of each order.
void far_field_sum::bound_plane(int ix, shared_state& state) const {
  double* partial = &state.partials[static_cast<size_t>(ix) * (orders + 1)];
  std::fill(partial, partial + orders + 1, 0.0);
  double bounds[orders];
  for (int iy = 0; iy < y_.extent(0); ++iy)
    for (int iz = 0; iz < z_.extent(0); ++iz) {
      const double dx = x_(ix) - state.centre[0], dy = y_(iy) - state.centre[1],
                   dz = z_(iz) - state.centre[2];
      expansion_remainder_bounds(std::sqrt(dx * dx + dy * dy + dz * dz) / state.reach, bounds);
      const double moment =
          std::abs(weights_(ix, iy, iz)) *
          std::sqrt(std::norm(Ex_(ix, iy, iz)) + std::norm(Ey_(ix, iy, iz)) + std::norm(Ez_(ix, iy, iz)));
      partial[0] += moment;
      for (int n = 0; n < orders; ++n) partial[1 + n] += moment * bounds[n];
    }
}

// The method, and the tables of the separated sum if it is taken.
void far_field_sum::decide(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                           shared_state& state) const {
  state.plan = far_field_plan();
  if (state.expandable) choose_order(theta, phi, f, state);
  if (state.plan.method == far_field_method::separated) {
    state.separated->prepare(state.plan.order, theta.extent(0));
  } else {
    state.separated.reset();
    state.direct = std::make_unique<far_field_direct>(x_, y_, z_, weights_, Ex_, Ey_, Ez_);
  }
}

// The lowest order whose bound, sum over grid points of |W| |E| times the
// remainder bound, over 4 pi |w| >= 4 pi reach, stays below the tolerance of
// sum |W| |E| / (4 pi f), if the separated sum at that order is the cheaper method.
void far_field_sum::choose_order(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi,
                                 double f, shared_state& state) const {
  double sums[orders + 1] = {};
  for (int ix = 0; ix < x_.extent(0); ++ix)
    for (int n = 0; n <= orders; ++n) sums[n] += state.partials[static_cast<size_t>(ix) * (orders + 1) + n];
  if (!std::isfinite(sums[0])) return;
  const int nx = x_.extent(0), ny = y_.extent(0), nz = z_.extent(0), n_theta = theta.extent(0),
            n_phi = phi.extent(0);
  const double direct = direct_term_cost * n_theta * n_phi * static_cast<double>(nx) * ny * nz;
  for (int order = 0; order < orders; ++order)
    if ((f / state.reach) * sums[1 + order] <= expansion_tolerance * sums[0]) {
      if (far_field_separated::work(nx, ny, nz, n_theta, n_phi, order) < direct)
        state.plan = {far_field_method::separated, order};
      return;
    }
}

// Per x plane, on all cores: the sums that bound the truncation error while
// the method is still to be chosen, and the plane's moments into the table of
// the separated sum when there is one.
void far_field_sum::scan_planes(shared_state& state) const {
  const bool bounding = !state.partials.empty();
  far_field_separated* separated = state.separated.get();
  if (!bounding && separated == nullptr) return;
#pragma omp parallel for schedule(dynamic, 1)
  for (int ix = 0; ix < x_.extent(0); ++ix) {
    if (bounding) bound_plane(ix, state);
    if (separated != nullptr) separated->transpose_plane(ix);
  }
}

// The far field by the method of state.plan, on all cores.
void far_field_sum::sum(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                        double lambda, blitz::Array<std::complex<double>, 2>& Fx,
                        blitz::Array<std::complex<double>, 2>& Fy, blitz::Array<std::complex<double>, 2>& Fz,
                        shared_state& state) const {
  const double k = 6.283185307179586 / lambda;
  if (state.plan.method == far_field_method::separated)
    return state.separated->compute(theta, phi, f, k, Fx, Fy, Fz, state.progress);
  // Each sphere point is summed by one thread in a fixed order.
  const far_field_direct& direct = *state.direct;
  const int n_phi = phi.extent(0);
  const long long points = static_cast<long long>(theta.extent(0)) * n_phi;
#pragma omp parallel for schedule(dynamic, 1)
  for (long long point = 0; point < points; ++point) {
    const int i = static_cast<int>(point / n_phi), j = static_cast<int>(point % n_phi);
    state.progress.reach(i);
    std::complex<double> field[3];
    direct.point(theta(i), phi(j), f, k, field);
    Fx(i, j) = field[0], Fy(i, j) = field[1], Fz(i, j) = field[2];
  }
}

// A record that the expansion may serve gets its planes scanned for the
// bounds, their moments put into the table of the separated sum in the same
// pass; any other takes the direct sum at once.
void far_field_sum::run(const blitz::Array<double, 1>& theta, const blitz::Array<double, 1>& phi, double f,
                        double lambda, blitz::Array<std::complex<double>, 2>& Fx,
                        blitz::Array<std::complex<double>, 2>& Fy,
                        blitz::Array<std::complex<double>, 2>& Fz) const {
  shared_state state(progress_report::printed, theta.extent(0), phi.extent(0));
  set_geometry(x_, y_, z_, f, state.centre, state.reach, state.expandable);
  if (state.expandable) {
    state.partials.resize(static_cast<size_t>(x_.extent(0)) * (orders + 1));
    state.separated =
        std::make_unique<far_field_separated>(x_, y_, z_, weights_, Ex_, Ey_, Ez_, state.centre);
  }
  scan_planes(state);
  decide(theta, phi, f, state);
  sum(theta, phi, f, lambda, Fx, Fy, Fz, state);
  state.progress.finish();
}

far_field_plan far_field_sum::choose_plan(const blitz::Array<double, 1>& theta,
                                          const blitz::Array<double, 1>& phi, double f) const {
  shared_state state(progress_report::silent, theta.extent(0), phi.extent(0));
  set_geometry(x_, y_, z_, f, state.centre, state.reach, state.expandable);
  if (!state.expandable) return state.plan;
  state.partials.resize(static_cast<size_t>(x_.extent(0)) * (orders + 1));
  scan_planes(state);
  choose_order(theta, phi, f, state);
  return state.plan;
}

void far_field_sum::compute(const far_field_plan& plan, const blitz::Array<double, 1>& theta,
                            const blitz::Array<double, 1>& phi, double f, double lambda,
                            blitz::Array<std::complex<double>, 2>& Fx,
                            blitz::Array<std::complex<double>, 2>& Fy,
                            blitz::Array<std::complex<double>, 2>& Fz) const {
  shared_state state(progress_report::silent, theta.extent(0), phi.extent(0));
  set_geometry(x_, y_, z_, f, state.centre, state.reach, state.expandable);
  state.plan = plan;
  if (plan.method == far_field_method::separated) {
    state.separated =
        std::make_unique<far_field_separated>(x_, y_, z_, weights_, Ex_, Ey_, Ez_, state.centre);
    scan_planes(state);
    state.separated->prepare(plan.order, theta.extent(0));
  } else {
    state.direct = std::make_unique<far_field_direct>(x_, y_, z_, weights_, Ex_, Ey_, Ez_);
  }
  sum(theta, phi, f, lambda, Fx, Fy, Fz, state);
}

}  // namespace vantrel_internal
