// Time per term (per focal point per pupil sample) of the focal sum: the
// separated two-stage sum that the calculators use beside the direct sum they
// used before (one vectorised sine and cosine per term, kept in
// bench/direct_focal_sum), on one thread and on all cores, for three records:
//   21 x 21 x 21 focal points, pupil 101 x 201;
//   31 x 31 x 61, pupil 21 x 41 (examples/default.params);
//   61 x 61 x 121, pupil 101 x 201.
// The direct sum is timed on its first x planes only (its cost per term does
// not depend on the plane); the separated sum always on the whole grid.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>

#include "bench/direct_focal_sum.hpp"
#include "numerics/focal_sum.hpp"

using namespace vantrel_internal;

namespace {

using cplx = std::complex<double>;
using pupil = blitz::Array<cplx, 2>;

struct problem {
  pupil kx, ky, kz, Cx, Cy, Cz;
  blitz::Array<double, 1> x, y, z;
  blitz::Array<cplx, 3> Ex, Ey, Ez;
};

void sample(blitz::Array<double, 1>& axis, int n, double lo, double hi) {
  axis.resize(n);
  for (int i = 0; i < n; ++i) axis(i) = n == 1 ? lo : lo + (hi - lo) * i / (n - 1);
}

// A 0.8 um focus of a lens of aperture angle pi/3 on a grid of +-1.5 x +-1.5
// x +-3 um, with a pupil field that is neither uniform nor real.
problem make_problem(int n, int nz, int ntheta, int nphi) {
  problem p;
  const double k = 2 * M_PI / 0.8;
  for (pupil* a : {&p.kx, &p.ky, &p.kz, &p.Cx, &p.Cy, &p.Cz}) a->resize(ntheta, nphi);
  for (int a = 0; a < ntheta; ++a)
    for (int b = 0; b < nphi; ++b) {
      const double t = 1.0471975511965976 * a / (ntheta - 1), f = 2 * M_PI * b / (nphi - 1);
      p.kx(a, b) = cplx(0, k * std::sin(t) * std::cos(f));
      p.ky(a, b) = cplx(0, k * std::sin(t) * std::sin(f));
      p.kz(a, b) = cplx(0, k * std::cos(t));
      p.Cx(a, b) = cplx(std::sin(t), 0.1);
      p.Cy(a, b) = cplx(0.2 * std::cos(f), -0.3);
      p.Cz(a, b) = cplx(std::cos(t), std::sin(f));
    }
  sample(p.x, n, -1.5, 1.5), sample(p.y, n, -1.5, 1.5), sample(p.z, nz, -3, 3);
  for (auto* e : {&p.Ex, &p.Ey, &p.Ez}) e->resize(n, n, nz);
  return p;
}

int threads_of(const benchmark::State& state) {
  const int threads = static_cast<int>(state.range(4));
  return threads == 0 ? omp_get_num_procs() : threads;
}

void set_time_per_term(benchmark::State& state, double terms_per_iteration, int threads) {
  state.counters["time_per_term"] = benchmark::Counter(
      terms_per_iteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["threads"] = threads;
}

problem problem_of(const benchmark::State& state) {
  return make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                      static_cast<int>(state.range(2)), static_cast<int>(state.range(3)));
}

double terms_per_plane(const problem& p) {
  return static_cast<double>(p.y.extent(0)) * p.z.extent(0) * p.kx.size();
}

// The direct sum on its first two x planes.
void BM_direct_focal_sum(benchmark::State& state) {
  problem p = problem_of(state);
  const int threads = threads_of(state);
  omp_set_num_threads(threads);
  const direct_focal_sum sum(p.kx, p.ky, p.kz, p.Cx, p.Cy, p.Cz);
  const int planes = 2;
  for (auto _ : state) {
    for (int i = 0; i < planes; ++i) sum.compute_plane(i, p.x, p.y, p.z, cplx(1, 0), p.Ex, p.Ey, p.Ez);
    benchmark::DoNotOptimize(p.Ex.data());
  }
  set_time_per_term(state, planes * terms_per_plane(p), threads);
}

void BM_separated_focal_sum(benchmark::State& state) {
  problem p = problem_of(state);
  const int threads = threads_of(state);
  omp_set_num_threads(threads);
  const focal_sum sum(p.kx, p.ky, p.kz, p.Cx, p.Cy, p.Cz);
  for (auto _ : state) {
    sum.compute(p.x, p.y, p.z, cplx(1, 0), p.Ex, p.Ey, p.Ez);
    benchmark::DoNotOptimize(p.Ex.data());
  }
  set_time_per_term(state, p.x.extent(0) * terms_per_plane(p), threads);
}

// Arguments: Nx = Ny, Nz, Ntheta, Nphi, threads (0 = all cores).
void records(benchmark::internal::Benchmark* b) {
  for (int threads : {1, 0}) {
    b->Args({21, 21, 101, 201, threads});
    b->Args({31, 61, 21, 41, threads});
    b->Args({61, 121, 101, 201, threads});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_direct_focal_sum)->Apply(records);
BENCHMARK(BM_separated_focal_sum)->Apply(records);

BENCHMARK_MAIN();
