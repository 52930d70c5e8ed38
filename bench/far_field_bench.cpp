// The dipole far field: the separated sum (with the amplitude expanded to the
// order the record calls for) beside the direct sum term by term, on one
// thread and on all cores, on three records (grid x sphere points):
//   0: 31 x 31 x 61 with 21 x 41 (examples/default.params),
//   1: 61 x 61 x 121 with 101 x 201,
//   2: 101 x 101 x 201 with 201 x 401,
// each grid 3 x 3 x 6 um around the focus, f = 1000 um, lambda = 0.8 um, the
// dipole field a focused beam. time_per_term is the time over
// Ntheta Nphi Nx Ny Nz; the direct sum runs on a few theta rings of the larger
// records (its time per term does not depend on which). The separated runs
// also report the order and their largest deviation from the direct sum on
// those rings, relative to the largest magnitude there.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "numerics/simpson_weights.hpp"
#include "radiation/far_field_sum.hpp"

using namespace vantrel_internal;

namespace {

using cplx = std::complex<double>;
using field2 = blitz::Array<cplx, 2>;

struct record {
  int nx, ny, nz, n_theta, n_phi;
  int direct_rings;  // theta rings that the direct sum runs on
};
const record records[] = {{31, 31, 61, 21, 41, 21}, {61, 61, 121, 101, 201, 6}, {101, 101, 201, 201, 401, 2}};
const double f = 1000, lambda = 0.8, theta_max = 1.0471975511965976, two_pi = 6.283185307179586;

blitz::Array<double, 1> axis(int n, double lo, double hi) {
  blitz::Array<double, 1> a(n);
  for (int i = 0; i < n; ++i) a(i) = n == 1 ? lo : lo + i * ((hi - lo) / (n - 1));
  return a;
}

struct problem {
  blitz::Array<double, 1> x, y, z, theta, phi, direct_theta;
  blitz::Array<double, 3> W;
  blitz::Array<cplx, 3> Ex, Ey, Ez;
  std::unique_ptr<far_field_sum> sum;
};

// Built once per record and kept: the larger ones take a while.
const problem& make_problem(int index) {
  static std::unique_ptr<problem> problems[3];
  std::unique_ptr<problem>& p = problems[index];
  if (p) return *p;
  const record& r = records[index];
  p = std::make_unique<problem>();
  p->x.reference(axis(r.nx, -1.5, 1.5)), p->y.reference(axis(r.ny, -1.5, 1.5)),
      p->z.reference(axis(r.nz, -3, 3));
  p->theta.reference(axis(r.n_theta, 0, theta_max)), p->phi.reference(axis(r.n_phi, 0, two_pi));
  p->direct_theta.resize(r.direct_rings);
  for (int i = 0; i < r.direct_rings; ++i)
    p->direct_theta(i) = p->theta(i * (r.n_theta - 1) / std::max(1, r.direct_rings - 1));
  p->W.resize(r.nx, r.ny, r.nz);
  p->W = calculate_simpson_13_weights(r.nx, r.ny, r.nz, 3.0 / (r.nx - 1), 3.0 / (r.ny - 1), 6.0 / (r.nz - 1));
  for (auto* e : {&p->Ex, &p->Ey, &p->Ez}) e->resize(r.nx, r.ny, r.nz);
  for (int i = 0; i < r.nx; ++i)
    for (int j = 0; j < r.ny; ++j)
      for (int k = 0; k < r.nz; ++k) {
        const double x = p->x(i), y = p->y(j), z = p->z(k);
        const double envelope = std::exp(-(x * x + y * y) / 0.5 - z * z / 2.0);
        const cplx wave = std::exp(cplx(0, 2 * M_PI / lambda * z));
        p->Ex(i, j, k) = envelope * wave;
        p->Ey(i, j, k) = envelope * wave * cplx(0.05 * x * y, 0);
        p->Ez(i, j, k) = envelope * wave * cplx(0, -0.4 * x);
      }
  p->sum = std::make_unique<far_field_sum>(p->x, p->y, p->z, p->W, p->Ex, p->Ey, p->Ez);
  return *p;
}

int threads_of(benchmark::State& state) {
  return state.range(1) == 0 ? omp_get_num_procs() : static_cast<int>(state.range(1));
}

void report(benchmark::State& state, const record& r, int rings, int threads) {
  const double terms = static_cast<double>(rings) * r.n_phi * r.nx * r.ny * r.nz;
  state.counters["time_per_term"] =
      benchmark::Counter(terms, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["threads"] = threads;
}

void sized(field2 (&fields)[3], int rows, int columns) {
  for (field2& a : fields) a.resize(rows, columns);
}

void BM_direct(benchmark::State& state) {
  const record& r = records[state.range(0)];
  const problem& p = make_problem(static_cast<int>(state.range(0)));
  const int threads = threads_of(state);
  omp_set_num_threads(threads);
  field2 F[3];
  sized(F, r.direct_rings, r.n_phi);
  for (auto _ : state) {
    p.sum->compute({far_field_method::direct, 0}, p.direct_theta, p.phi, f, lambda, F[0], F[1], F[2]);
    benchmark::DoNotOptimize(F[0].data());
  }
  report(state, r, r.direct_rings, threads);
}

void BM_separated(benchmark::State& state) {
  const record& r = records[state.range(0)];
  const problem& p = make_problem(static_cast<int>(state.range(0)));
  const int threads = threads_of(state);
  omp_set_num_threads(threads);
  const far_field_plan plan = p.sum->choose_plan(p.theta, p.phi, f);
  field2 F[3];
  sized(F, r.n_theta, r.n_phi);
  for (auto _ : state) {
    p.sum->compute(plan, p.theta, p.phi, f, lambda, F[0], F[1], F[2]);
    benchmark::DoNotOptimize(F[0].data());
  }
  report(state, r, r.n_theta, threads);
  state.counters["order"] = plan.method == far_field_method::separated ? plan.order : -1;
  // Deviation from the direct sum on its rings.
  field2 D[3], S[3];
  sized(D, r.direct_rings, r.n_phi);
  sized(S, r.direct_rings, r.n_phi);
  omp_set_num_threads(omp_get_num_procs());
  p.sum->compute({far_field_method::direct, 0}, p.direct_theta, p.phi, f, lambda, D[0], D[1], D[2]);
  p.sum->compute(plan, p.direct_theta, p.phi, f, lambda, S[0], S[1], S[2]);
  double peak = 0, worst = 0;
  for (int c = 0; c < 3; ++c) {
    peak = std::max(peak, blitz::max(blitz::abs(D[c])));
    worst = std::max(worst, blitz::max(blitz::abs(D[c] - S[c])));
  }
  state.counters["deviation"] = worst / peak;
}

}  // namespace

// Arguments: record, threads (0 = all cores). Wall-clock time, since the work runs on many threads.
BENCHMARK(BM_direct)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_separated)
    ->Args({0, 1})
    ->Args({0, 0})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
