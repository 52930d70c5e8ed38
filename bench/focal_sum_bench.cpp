// Time per focal point per pupil point of the focal sum, beside a plain
// reference loop (one scalar std::exp of the summed exponent per term), on one
// thread and on all cores, for a few pupil sizes.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>

#include "numerics/focal_sum.hpp"

namespace {

using cplx = std::complex<double>;
using pupil = blitz::Array<cplx, 2>;

struct problem {
  pupil kx, ky, kz, Cx, Cy, Cz;
  blitz::Array<double, 1> x, y, z;
  blitz::Array<cplx, 3> Ex, Ey, Ez;
  long long terms_per_plane;
};

// A 0.8 um focus over a pupil of `ntheta` x `nphi` samples; one x plane of
// 15 x 61 focal points is computed per iteration.
problem make_problem(int ntheta, int nphi) {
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
  p.x.resize(1), p.y.resize(15), p.z.resize(61);
  p.x = 0.3;
  for (int j = 0; j < 15; ++j) p.y(j) = -1.5 + 0.2 * j;
  for (int j = 0; j < 61; ++j) p.z(j) = -3 + 0.1 * j;
  for (auto* e : {&p.Ex, &p.Ey, &p.Ez}) e->resize(1, 15, 61);
  p.terms_per_plane = 15LL * 61 * ntheta * nphi;
  return p;
}

void set_time_per_term(benchmark::State& state, long long terms_per_iteration) {
  state.counters["time_per_term"] =
      benchmark::Counter(static_cast<double>(terms_per_iteration),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The reference: every term its own scalar complex exponential.
void BM_reference_loop(benchmark::State& state) {
  problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  for (auto _ : state) {
    for (int j = 0; j < 15; ++j)
      for (int k = 0; k < 61; ++k) {
        cplx sx = 0, sy = 0, sz = 0;
        for (int a = 0; a < p.kx.extent(0); ++a)
          for (int b = 0; b < p.kx.extent(1); ++b) {
            const cplx phase = std::exp((p.kx(a, b) * p.x(0) + p.ky(a, b) * p.y(j)) + p.kz(a, b) * p.z(k));
            sx += p.Cx(a, b) * phase;
            sy += p.Cy(a, b) * phase;
            sz += p.Cz(a, b) * phase;
          }
        p.Ex(0, j, k) = sx, p.Ey(0, j, k) = sy, p.Ez(0, j, k) = sz;
      }
    benchmark::DoNotOptimize(p.Ex.data());
  }
  set_time_per_term(state, p.terms_per_plane);
}

void BM_focal_sum(benchmark::State& state) {
  problem p = make_problem(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const int threads = static_cast<int>(state.range(2));
  omp_set_num_threads(threads == 0 ? omp_get_num_procs() : threads);
  const focal_sum sum(p.kx, p.ky, p.kz, p.Cx, p.Cy, p.Cz);
  for (auto _ : state) {
    sum.compute_plane(0, p.x, p.y, p.z, cplx(1, 0), p.Ex, p.Ey, p.Ez);
    benchmark::DoNotOptimize(p.Ex.data());
  }
  set_time_per_term(state, p.terms_per_plane);
  state.counters["threads"] = threads == 0 ? omp_get_num_procs() : threads;
}

}  // namespace

BENCHMARK(BM_reference_loop)->Args({21, 41})->Args({101, 201})->Unit(benchmark::kMillisecond);
// Third argument: threads (0 = all cores).
BENCHMARK(BM_focal_sum)
    ->Args({21, 41, 1})
    ->Args({21, 41, 0})
    ->Args({101, 201, 1})
    ->Args({101, 201, 0})
    ->Args({301, 401, 1})
    ->Args({301, 401, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
