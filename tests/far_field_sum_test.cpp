// The far-field sum (separated with the amplitude expanded, or term by term)
// against the formula evaluated plainly, one std::exp per term.
#include "radiation/far_field_sum.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "numerics/simpson_weights.hpp"
#include "radiation/far_field_expansion.hpp"

using namespace vantrel_internal;

namespace {

using cplx = std::complex<double>;
using axis = blitz::Array<double, 1>;
using field3 = blitz::Array<cplx, 3>;
using field2 = blitz::Array<cplx, 2>;
const double pi = 3.141592653589793;

struct span {
  int n;
  double lo, hi;
};

// A record of the radiation calculator, the dipole field a Gaussian focus
// with a tilted phase front and all three components complex and different.
struct record {
  std::string name;
  span x, y, z, theta, phi;
  double f, lambda = 0.8;
};

struct problem {
  axis x, y, z, theta, phi;
  blitz::Array<double, 3> W;
  field3 Ex, Ey, Ez;
  double f, lambda;
};

axis sample(const span& s) {
  axis a(s.n);
  const double step = s.n == 1 ? 0.0 : (s.hi - s.lo) / (s.n - 1);
  for (int i = 0; i < s.n; ++i) a(i) = s.lo + i * step;
  return a;
}

double simpson_step(const span& s) { return s.n == 1 ? 3.0 : (s.hi - s.lo) / (s.n - 1); }

problem make_problem(const record& r) {
  problem p;
  p.x.reference(sample(r.x)), p.y.reference(sample(r.y)), p.z.reference(sample(r.z));
  p.theta.reference(sample(r.theta)), p.phi.reference(sample(r.phi));
  p.W.resize(r.x.n, r.y.n, r.z.n);
  p.W = calculate_simpson_13_weights(r.x.n, r.y.n, r.z.n, simpson_step(r.x), simpson_step(r.y),
                                     simpson_step(r.z));
  for (field3* e : {&p.Ex, &p.Ey, &p.Ez}) e->resize(r.x.n, r.y.n, r.z.n);
  for (int i = 0; i < r.x.n; ++i)
    for (int j = 0; j < r.y.n; ++j)
      for (int k = 0; k < r.z.n; ++k) {
        const double x = p.x(i), y = p.y(j), z = p.z(k);
        const double envelope = std::exp(-(x * x + y * y) / 2.0 - z * z / 8.0);
        const cplx wave = std::exp(cplx(0, 7.85 * z + 0.9 * x - 0.4 * y));
        p.Ex(i, j, k) = envelope * wave;
        p.Ey(i, j, k) = envelope * wave * cplx(0.3 * x, -0.2);
        p.Ez(i, j, k) = envelope * std::conj(wave) * cplx(0.1, 0.25 * y - 0.1 * z);
      }
  p.f = r.f, p.lambda = r.lambda;
  return p;
}

// The far field at one sphere point, term by term as the formula reads, with
// the common phase exp(i k f) taken out of the sum so that large f keeps the
// digits of k s.r.
void reference_point(const problem& p, double theta, double phi, cplx e[3]) {
  const double k = 2 * pi / p.lambda, f = p.f;
  const double ux = std::sin(theta) * std::cos(phi), uy = std::sin(theta) * std::sin(phi),
               uz = std::cos(theta);
  e[0] = e[1] = e[2] = 0;
  for (int i = 0; i < p.x.extent(0); ++i)
    for (int j = 0; j < p.y.extent(0); ++j)
      for (int q = 0; q < p.z.extent(0); ++q) {
        const double dx = f * ux - p.x(i), dy = f * uy - p.y(j), dz = f * uz - p.z(q);
        const double R = std::sqrt(dx * dx + dy * dy + dz * dz);
        const double P = -k * (ux * p.x(i) + uy * p.y(j) + uz * p.z(q));
        const cplx G = -std::exp(cplx(0, P)) / (4 * pi * R * R * R);
        const cplx mx = p.Ex(i, j, q), my = p.Ey(i, j, q), mz = p.Ez(i, j, q);
        const double w = p.W(i, j, q);
        e[0] += (-mx * (dy * dy + dz * dz) + my * dx * dy + mz * dx * dz) * G * w;
        e[1] += (mx * dx * dy - my * (dx * dx + dz * dz) + mz * dy * dz) * G * w;
        e[2] += (mx * dx * dz + my * dy * dz - mz * (dx * dx + dy * dy)) * G * w;
      }
  for (int c = 0; c < 3; ++c) e[c] *= std::exp(cplx(0, f * k));
}

struct far_field {
  field2 x, y, z;
  std::string out;  // what the calculation printed
};

far_field reference(const problem& p) {
  far_field r;
  for (field2* e : {&r.x, &r.y, &r.z}) e->resize(p.theta.extent(0), p.phi.extent(0));
  for (int i = 0; i < p.theta.extent(0); ++i)
    for (int j = 0; j < p.phi.extent(0); ++j) {
      cplx e[3];
      reference_point(p, p.theta(i), p.phi(j), e);
      r.x(i, j) = e[0], r.y(i, j) = e[1], r.z(i, j) = e[2];
    }
  return r;
}

far_field sized(const problem& p) {
  far_field r;
  for (field2* e : {&r.x, &r.y, &r.z}) e->resize(p.theta.extent(0), p.phi.extent(0));
  return r;
}

far_field run(const problem& p) {
  far_field r = sized(p);
  const far_field_sum sum(p.x, p.y, p.z, p.W, p.Ex, p.Ey, p.Ez);
  testing::internal::CaptureStdout();
  sum.run(p.theta, p.phi, p.f, p.lambda, r.x, r.y, r.z);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

far_field compute(const problem& p, const far_field_plan& plan) {
  far_field r = sized(p);
  const far_field_sum sum(p.x, p.y, p.z, p.W, p.Ex, p.Ey, p.Ez);
  sum.compute(plan, p.theta, p.phi, p.f, p.lambda, r.x, r.y, r.z);
  return r;
}

far_field_plan plan_of(const problem& p) {
  return far_field_sum(p.x, p.y, p.z, p.W, p.Ex, p.Ey, p.Ez).choose_plan(p.theta, p.phi, p.f);
}

// The progress texts before each theta step, then "Done".
std::string expected_progress(int n_theta, int n_phi) {
  std::ostringstream out;
  for (int i = 0; i < n_theta; ++i)
    out << std::round((static_cast<double>(i) * n_phi + 1) * 100.0 / (static_cast<double>(n_theta) * n_phi))
        << "%\t";
  out << "Done\n";
  return out.str();
}

std::string describe(const far_field_plan& plan) {
  return plan.method == far_field_method::separated ? "separated, order " + std::to_string(plan.order)
                                                    : "direct";
}

// Largest magnitude of the finite reference samples, and the largest
// deviation over them; every sample must be finite exactly where the
// reference is.
struct comparison {
  double peak = 0, worst = 0;
  int finiteness_mismatches = 0;
};

comparison compare(const far_field& got, const far_field& want) {
  comparison c;
  const field2* g[3] = {&got.x, &got.y, &got.z};
  const field2* w[3] = {&want.x, &want.y, &want.z};
  for (int comp = 0; comp < 3; ++comp)
    for (int i = 0; i < g[comp]->extent(0); ++i)
      for (int j = 0; j < g[comp]->extent(1); ++j) {
        const cplx a = (*g[comp])(i, j), b = (*w[comp])(i, j);
        const bool finite_a = std::isfinite(a.real()) && std::isfinite(a.imag());
        const bool finite_b = std::isfinite(b.real()) && std::isfinite(b.imag());
        if (finite_a != finite_b) ++c.finiteness_mismatches;
        if (!finite_b) continue;
        c.peak = std::max(c.peak, std::abs(b));
        if (finite_a) c.worst = std::max(c.worst, std::abs(a - b));
      }
  return c;
}

bool identical(const far_field& a, const far_field& b) {
  auto same = [](const field2& u, const field2& v) {
    return std::memcmp(u.data(), v.data(), sizeof(cplx) * static_cast<size_t>(u.size())) == 0;
  };
  return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z);
}

const double half_pi = 1.5707963267948966, two_pi = 6.283185307179586;
const span sphere_theta{5, 0, 1.0471975511965976}, sphere_phi{7, 0, two_pi};

// Records covering one-sample axes, theta near and beyond pi/2, an off-centre
// grid and a focal length only a few times the grid's extent.
const record records[] = {
    {"focus", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, sphere_theta, sphere_phi, 1000},
    {"one x sample", {1, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, sphere_theta, sphere_phi, 1000},
    {"one y sample", {9, -1.5, 1.5}, {1, -1.5, 1.5}, {13, -3, 3}, sphere_theta, sphere_phi, 1000},
    {"one z sample", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {1, -3, 3}, sphere_theta, sphere_phi, 1000},
    {"one theta sample", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {1, 0.3, 1}, sphere_phi, 1000},
    {"one phi sample", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, sphere_theta, {1, 0.3, 1}, 1000},
    {"theta to pi/2", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {7, 0, half_pi}, sphere_phi, 1000},
    {"theta beyond pi/2", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {9, 0, 3.0}, sphere_phi, 1000},
    {"off-centre grid", {9, 2, 5}, {7, -1, 0.5}, {13, 1, 4}, sphere_theta, sphere_phi, 1000},
    {"many azimuths", {5, -1.5, 1.5}, {5, -1.5, 1.5}, {9, -3, 3}, {3, 0.2, 1.2}, {41, 0, two_pi}, 1000},
    {"many rings", {5, -1.5, 1.5}, {5, -1.5, 1.5}, {9, -3, 3}, {41, 0, 1.2}, {9, 0, two_pi}, 1000},
    {"f twenty times the grid", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {7, 0, 3.0}, sphere_phi, 120},
    {"f ten times the grid", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {7, 0, 3.0}, sphere_phi, 60},
    {"f a few times the grid", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {7, 0, 3.0}, sphere_phi, 20},
    {"f inside the grid", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, {7, 0, 3.0}, sphere_phi, 2},
    {"f a million", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {13, -3, 3}, sphere_theta, sphere_phi, 1e6},
    {"one z sample, f a million", {9, -1.5, 1.5}, {7, -1.5, 1.5}, {1, -3, 3}, sphere_theta, sphere_phi, 1e6},
};

// The spectral norm of a symmetric 3 x 3 matrix, by power iteration.
double spectral_norm(const double a[3][3]) {
  double v[3] = {1, 0.7, 0.3}, norm = 0;
  for (int iteration = 0; iteration < 200; ++iteration) {
    double next[3] = {0, 0, 0}, length = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) next[r] += a[r][c] * v[c];
    for (double e : next) length += e * e;
    norm = std::sqrt(length);
    if (norm == 0) return 0;
    for (int r = 0; r < 3; ++r) v[r] = next[r] / norm;
  }
  return norm;
}

}  // namespace

TEST(far_field_sum, agrees_with_the_formula_within_1e_12_of_the_largest_magnitude) {
  for (const record& r : records) {
    const problem p = make_problem(r);
    const far_field want = reference(p);
    const far_field got = run(p);
    const comparison c = compare(got, want);
    EXPECT_EQ(got.out, expected_progress(r.theta.n, r.phi.n)) << r.name;
    EXPECT_EQ(c.finiteness_mismatches, 0) << r.name;
    EXPECT_LE(c.worst, 1e-12 * c.peak) << r.name << " (" << describe(plan_of(p)) << "): largest magnitude "
                                       << c.peak << ", largest deviation " << c.worst;
  }
}

// Each method on its own, wherever the expansion converges, so that the thin
// records the plan sends to the direct sum still test the separated one.
TEST(far_field_sum, both_methods_agree_with_the_formula) {
  for (const record& r : records) {
    if (r.f < 50) continue;
    const problem p = make_problem(r);
    const far_field want = reference(p);
    const far_field_plan plans[] = {{far_field_method::separated, amplitude_expansion::max_order},
                                    {far_field_method::direct, 0}};
    for (const far_field_plan& plan : plans) {
      const comparison c = compare(compute(p, plan), want);
      EXPECT_EQ(c.finiteness_mismatches, 0) << r.name;
      EXPECT_LE(c.worst, 1e-12 * c.peak) << r.name << " (" << describe(plan) << "): largest magnitude "
                                         << c.peak << ", largest deviation " << c.worst;
    }
  }
}

// At f = 1e6 um the direct sum keeps the digits of the phases k s.r: it
// agrees with the separated sum, whose phases never hold k f, within 1e-12
// of the largest magnitude (the phase k f - k s.r rounded as one number is
// off by some 5e-10).
TEST(far_field_sum, direct_and_separated_sums_agree_at_a_focal_length_of_a_million) {
  for (const record& r : {records[15], records[16]}) {
    const problem p = make_problem(r);
    const far_field direct = compute(p, {far_field_method::direct, 0});
    const comparison c =
        compare(direct, compute(p, {far_field_method::separated, amplitude_expansion::max_order}));
    EXPECT_EQ(c.finiteness_mismatches, 0) << r.name;
    EXPECT_LE(c.worst, 1e-12 * c.peak)
        << r.name << ": largest magnitude " << c.peak << ", largest deviation " << c.worst;
  }
}

// The expansion's error falls like (|r| / f)^(order + 1) until rounding.
TEST(far_field_sum, separated_error_falls_with_the_order) {
  const problem p = make_problem(records[0]);
  const far_field want = reference(p);
  double previous = 1;
  for (int order = 0; order <= 3; ++order) {
    const comparison c = compare(compute(p, {far_field_method::separated, order}), want);
    EXPECT_LT(c.worst / c.peak, 0.05 * previous) << "order " << order;
    previous = c.worst / c.peak;
  }
}

TEST(far_field_sum, plan_takes_the_separated_sum_where_the_expansion_converges) {
  struct Case {
    record r;
    far_field_method method;
  };
  const Case cases[] = {
      {{"default record",
        {31, -1.5, 1.5},
        {31, -1.5, 1.5},
        {61, -3, 3},
        {21, 0, 1.0471975511965976},
        sphere_phi,
        1000},
       far_field_method::separated},
      // f a few times the grid: no order reaches the tolerance
      {records[13], far_field_method::direct},
      {records[14], far_field_method::direct},     // f inside the grid
      {records[15], far_field_method::separated},  // f a million
      {records[16], far_field_method::direct},     // f a million, but one z sample: the direct sum is cheaper
  };
  for (const Case& c : cases) {
    const far_field_plan plan = plan_of(make_problem(c.r));
    EXPECT_EQ(plan.method, c.method) << c.r.name << ": " << describe(plan);
  }
}

TEST(far_field_sum, zero_dipole_field_gives_exactly_zero) {
  for (const record& r : {records[0], records[13]}) {
    problem p = make_problem(r);
    for (field3* e : {&p.Ex, &p.Ey, &p.Ez}) *e = cplx(0, 0);
    const far_field got = run(p);
    EXPECT_TRUE(blitz::all(got.x == cplx(0, 0)) && blitz::all(got.y == cplx(0, 0)) &&
                blitz::all(got.z == cplx(0, 0)))
        << r.name;
  }
}

// One sample that is not a number, or infinite, reaches every sphere point.
TEST(far_field_sum, a_field_sample_that_is_not_finite_spoils_every_sample) {
  const double bad_values[] = {std::numeric_limits<double>::quiet_NaN(),
                               std::numeric_limits<double>::infinity()};
  for (const double bad : bad_values) {
    problem p = make_problem(records[0]);
    p.Ey(4, 3, 6) = cplx(0.5, bad);
    const far_field want = reference(p), got = run(p);
    const comparison c = compare(got, want);
    EXPECT_EQ(c.finiteness_mismatches, 0) << bad;
    EXPECT_FALSE(std::isfinite(std::abs(got.x(0, 0)))) << bad;
    EXPECT_FALSE(std::isfinite(std::abs(got.z(4, 6)))) << bad;
  }
}

// A grid point on the sphere (distance 0) makes the sample at that sphere
// point not finite, the others finite and right.
TEST(far_field_sum, grid_point_on_the_sphere_is_not_finite_there) {
  const record r{"point on the sphere", {1, 0, 0}, {3, -1, 1}, {5, -3, 3}, {3, 0, 0.3}, {5, 0, two_pi}, 3};
  const problem p = make_problem(r);
  const far_field want = reference(p), got = run(p);
  const comparison c = compare(got, want);
  EXPECT_EQ(c.finiteness_mismatches, 0);
  EXPECT_FALSE(std::isfinite(std::abs(got.x(0, 0))));
  EXPECT_TRUE(std::isfinite(std::abs(got.x(1, 0))));
  EXPECT_LE(c.worst, 1e-12 * c.peak) << "largest magnitude " << c.peak << ", largest deviation " << c.worst;
}

// The truncated expansion of M(w_hat - u) = (|v|^2 I - v v^T) / |v|^3,
// v = w_hat - u, against M itself, within the remainder bound.
TEST(far_field_expansion, truncation_stays_within_the_remainder_bound) {
  std::mt19937 random(12);
  std::normal_distribution<double> normal;
  for (int order = 0; order <= amplitude_expansion::max_order; ++order) {
    const amplitude_expansion expansion(order);
    std::vector<double> coefficient(amplitude_expansion::entries * expansion.terms());
    std::vector<double> scratch(amplitude_expansion::scratch_size(order));
    for (int trial = 0; trial < 20; ++trial) {
      double w[3], u[3], wn = 0, un = 0;
      for (int a = 0; a < 3; ++a)
        w[a] = normal(random), u[a] = normal(random), wn += w[a] * w[a], un += u[a] * u[a];
      const double t = 0.02 + 0.3 * trial / 20.0;
      for (int a = 0; a < 3; ++a) w[a] /= std::sqrt(wn), u[a] *= t / std::sqrt(un);
      expansion.coefficients(w, coefficient.data(), scratch.data());
      double v[3], v2 = 0;
      for (int a = 0; a < 3; ++a) v[a] = w[a] - u[a], v2 += v[a] * v[a];
      double error[3][3];
      for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
          double exact = ((row == column ? v2 : 0.0) - v[row] * v[column]) / std::pow(v2, 1.5);
          for (int l = 0; l <= order; ++l)
            for (int n = 0; l + n <= order; ++n)
              for (int m = 0; l + n + m <= order; ++m)
                exact -= coefficient[amplitude_expansion::entry(row, column) * expansion.terms() +
                                     expansion.index(l, n, m)] *
                         std::pow(u[0], l) * std::pow(u[1], n) * std::pow(u[2], m);
          error[row][column] = exact;
        }
      const double norm = spectral_norm(error);
      double bounds[amplitude_expansion::max_order + 1];
      expansion_remainder_bounds(t, bounds);
      EXPECT_LE(norm, bounds[order] + 1e-15) << "order " << order << ", |u| = " << t;
    }
  }
}

TEST(far_field_sum, result_does_not_depend_on_the_number_of_threads) {
  const int cores = omp_get_max_threads();
  for (const record& r : {records[0], records[10], records[13]}) {
    const problem p = make_problem(r);
    omp_set_num_threads(1);
    const far_field one = run(p), separated = compute(p, {far_field_method::separated, 3});
    for (int threads : {3, 8}) {
      omp_set_num_threads(threads);
      EXPECT_TRUE(identical(run(p), one)) << r.name << ", " << threads << " threads";
      EXPECT_TRUE(identical(run(p), one)) << r.name << ", " << threads << " threads, again";
      EXPECT_TRUE(identical(compute(p, {far_field_method::separated, 3}), separated))
          << r.name << ", separated, " << threads << " threads";
    }
  }
  omp_set_num_threads(cores);
}
