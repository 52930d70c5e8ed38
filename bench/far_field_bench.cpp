// Time per sphere point per grid point of the dipole far field, beside a
// plain reference loop (one scalar std::exp per term), on one thread and on
// all cores, for a few grid sizes.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cmath>
#include <complex>

#include "radiation/far_field_sum.hpp"

namespace {

using cplx = std::complex<double>;
const int ring = 41;  // sphere points per iteration: one theta step

struct problem {
  blitz::Array<double, 3> X, Y, Z, W;
  blitz::Array<cplx, 3> Ex, Ey, Ez;
  blitz::Array<double, 1> theta, phi;
  blitz::Array<cplx, 2> Fx, Fy, Fz;
  long long terms_per_ring;
};

// An n x n x 2n volume of dipoles 3 um wide and 6 um long, radiating to f = 1000 um.
problem make_problem(int n) {
  problem p;
  for (auto* a : {&p.X, &p.Y, &p.Z, &p.W}) a->resize(n, n, 2 * n);
  for (auto* a : {&p.Ex, &p.Ey, &p.Ez}) a->resize(n, n, 2 * n);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      for (int k = 0; k < 2 * n; ++k) {
        p.X(i, j, k) = -1.5 + 3.0 * i / (n - 1), p.Y(i, j, k) = -1.5 + 3.0 * j / (n - 1);
        p.Z(i, j, k) = -3.0 + 6.0 * k / (2 * n - 1), p.W(i, j, k) = 1e-3;
        p.Ex(i, j, k) = cplx(std::cos(0.3 * k), std::sin(0.2 * i)), p.Ey(i, j, k) = cplx(0.1, 0);
        p.Ez(i, j, k) = cplx(0, 0.2 * j);
      }
  p.theta.resize(1), p.phi.resize(ring);
  p.theta = 0.7;
  for (int j = 0; j < ring; ++j) p.phi(j) = 2 * M_PI * j / (ring - 1);
  for (auto* a : {&p.Fx, &p.Fy, &p.Fz}) a->resize(1, ring);
  p.terms_per_ring = static_cast<long long>(ring) * n * n * 2 * n;
  return p;
}

void set_time_per_term(benchmark::State& state, long long terms) {
  state.counters["time_per_term"] =
      benchmark::Counter(static_cast<double>(terms),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The reference: the formula term by term, one scalar complex exponential each.
void BM_reference_loop(benchmark::State& state) {
  problem p = make_problem(static_cast<int>(state.range(0)));
  const double f = 1000, k = 2 * M_PI / 0.8;
  for (auto _ : state) {
    for (int j = 0; j < ring; ++j) {
      const double st = std::sin(p.theta(0)), ct = std::cos(p.theta(0));
      const double ux = st * std::cos(p.phi(j)), uy = st * std::sin(p.phi(j)), uz = ct;
      cplx e[3] = {0, 0, 0};
      for (int i = 0; i < p.X.extent(0); ++i)
        for (int a = 0; a < p.X.extent(1); ++a)
          for (int b = 0; b < p.X.extent(2); ++b) {
            const double dx = f * ux - p.X(i, a, b), dy = f * uy - p.Y(i, a, b), dz = f * uz - p.Z(i, a, b);
            const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
            const double P = f * k - k * (ux * p.X(i, a, b) + uy * p.Y(i, a, b) + uz * p.Z(i, a, b));
            const cplx G = -std::exp(cplx(0, P)) / (4 * M_PI * R * R * R) * p.W(i, a, b);
            const cplx mx = p.Ex(i, a, b), my = p.Ey(i, a, b), mz = p.Ez(i, a, b);
            e[0] += (-mx * (dy * dy + dz * dz) + my * dx * dy + mz * dx * dz) * G;
            e[1] += (mx * dx * dy - my * (dx * dx + dz * dz) + mz * dy * dz) * G;
            e[2] += (mx * dx * dz + my * dy * dz - mz * (dx * dx + dy * dy)) * G;
          }
      p.Fx(0, j) = e[0], p.Fy(0, j) = e[1], p.Fz(0, j) = e[2];
    }
    benchmark::DoNotOptimize(p.Fx.data());
  }
  set_time_per_term(state, p.terms_per_ring);
}

void BM_far_field_sum(benchmark::State& state) {
  problem p = make_problem(static_cast<int>(state.range(0)));
  const int threads = state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
  omp_set_num_threads(threads);
  const far_field_sum sum(p.X, p.Y, p.Z, p.W, p.Ex, p.Ey, p.Ez);
  for (auto _ : state) {
    sum.compute_ring(0, p.theta, p.phi, 1000, 2 * M_PI / 0.8, p.Fx, p.Fy, p.Fz);
    benchmark::DoNotOptimize(p.Fx.data());
  }
  set_time_per_term(state, p.terms_per_ring);
  state.counters["threads"] = threads;
}

}  // namespace

BENCHMARK(BM_reference_loop)->Arg(11)->Arg(31)->Unit(benchmark::kMillisecond);
// Second argument: threads (0 = all cores).
BENCHMARK(BM_far_field_sum)
    ->Args({11, 1})
    ->Args({11, 0})
    ->Args({31, 1})
    ->Args({31, 0})
    ->Args({51, 1})
    ->Args({51, 0})
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
