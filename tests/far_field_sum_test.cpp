// The far-field sum (separated with the amplitude expanded, or term by term)
// against the formula evaluated plainly, one std::exp per term.
#include "radiation/far_field_sum.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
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
    // A grid long in z, which the separated sum serves at every order: at f =
    // 1000 the expansion stops at order 5, at f = 60 (|r| / f up to 0.15) it
    // needs order 12, as it does for the grid 8 um off the centre at f = 100.
    {"long grid, f 1000", {11, -3, 3}, {11, -3, 3}, {81, -8, 8}, sphere_theta, sphere_phi, 1000},
    {"long grid, f 60", {11, -3, 3}, {11, -3, 3}, {81, -8, 8}, sphere_theta, sphere_phi, 60},
    {"long grid off the centre, f 100", {11, -3, 3}, {11, -3, 3}, {81, 0, 16}, sphere_theta, sphere_phi, 100},
    // 3 Nx Ny = 2187 columns of moments, more than one chunk of stage 1; 21
    // azimuths, three vectors of eight in stage 3.
    {"wide grid, 21 azimuths", {27, -2, 2}, {27, -2, 2}, {5, -1, 1}, sphere_theta, {21, 0, two_pi}, 1000},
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
      {records[17], far_field_method::separated},  // the long grid at every order
      {records[18], far_field_method::separated},
      {records[19], far_field_method::separated},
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

namespace {

// For each order N: the sum over l > N of (l + 1) t^l (t < 1), term by term
// until the terms fall below 1e-25 of the first term of the highest order's sum.
using remainder_sums = std::array<long double, amplitude_expansion::max_order + 1>;
remainder_sums remainder_series(long double t) {
  const int first_dropped = amplitude_expansion::max_order + 1;
  long double terms[first_dropped + 1], power = 1;
  for (int l = 0; l <= first_dropped; ++l, power *= t) terms[l] = (l + 1) * power;
  long double tail = 0;
  for (int l = first_dropped + 1; (l + 1) * power > 1e-25L * terms[first_dropped]; ++l, power *= t)
    tail += (l + 1) * power;
  remainder_sums sums;
  for (int order = amplitude_expansion::max_order; order >= 0; --order)
    sums[order] = tail += terms[order + 1];
  return sums;
}

// The plan's rule as stated: the order is the lowest N at which
//   (f / reach) * sum over grid points of m * B_N(|r - c| / reach) <= 1e-13 * sum of m,
// with m = |W| |E| the moment of a grid point, B_N the remainder series, c
// the centre of the grid's bounding box and reach = f - |c|. For each order,
// the left side over the right.
remainder_sums bound_over_tolerance(const problem& p) {
  auto middle = [](const axis& a) { return 0.5 * (blitz::min(a) + blitz::max(a)); };
  const long double c[3] = {middle(p.x), middle(p.y), middle(p.z)};
  const long double reach = p.f - std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  long double moments = 0;
  remainder_sums bounds = {};
  for (int i = 0; i < p.x.extent(0); ++i)
    for (int j = 0; j < p.y.extent(0); ++j)
      for (int k = 0; k < p.z.extent(0); ++k) {
        const long double m =
            std::abs(p.W(i, j, k)) *
            std::sqrt(std::norm(p.Ex(i, j, k)) + std::norm(p.Ey(i, j, k)) + std::norm(p.Ez(i, j, k)));
        const long double dx = p.x(i) - c[0], dy = p.y(j) - c[1], dz = p.z(k) - c[2];
        const remainder_sums series = remainder_series(std::sqrt(dx * dx + dy * dy + dz * dz) / reach);
        moments += m;
        for (int order = 0; order <= amplitude_expansion::max_order; ++order)
          bounds[order] += m * series[order];
      }
  for (long double& b : bounds) b *= p.f / reach / (1e-13L * moments);
  return bounds;
}

// The plan that the rule gives where the separated sum is the cheaper method:
// the direct sum when no order up to the largest meets the tolerance.
far_field_plan plan_by_the_rule(const problem& p) {
  const remainder_sums ratios = bound_over_tolerance(p);
  for (int order = 0; order <= amplitude_expansion::max_order; ++order)
    if (ratios[order] <= 1) return {far_field_method::separated, order};
  return {far_field_method::direct, 0};
}

// The focal length at which the bound of `order` just meets the tolerance,
// by bisection (the bound falls as f grows).
double focal_length_where_the_bound_meets_the_tolerance(problem p, int order) {
  double lo = 20, hi = 1e5;
  for (int step = 0; step < 30; ++step) {
    p.f = std::sqrt(lo * hi);
    (bound_over_tolerance(p)[order] > 1 ? lo : hi) = p.f;
  }
  return hi;
}

}  // namespace

// The remainder bounds in closed form against their series summed term by term.
TEST(far_field_expansion, remainder_bounds_are_the_sums_of_their_series) {
  for (const double t : {0.0, 1e-3, 0.0037, 0.05, 0.15, 0.3, 0.5, 0.9}) {
    double bounds[amplitude_expansion::max_order + 1];
    expansion_remainder_bounds(t, bounds);
    const remainder_sums series = remainder_series(t);
    for (int order = 0; order <= amplitude_expansion::max_order; ++order) {
      EXPECT_LE(std::abs(bounds[order] - series[order]), 1e-13L * series[order])
          << "order " << order << ", t = " << t;
    }
  }
}

// The plan takes the lowest order whose truncation bound meets the tolerance:
// just below and just above the focal length where the bound of an order meets
// it, on a grid about the origin and on one whose centre is 8 um away (where
// the least distance to the sphere, f - 8 um, enters the bound).
TEST(far_field_sum, plan_takes_the_lowest_order_whose_bound_meets_the_tolerance) {
  struct Case {
    span z;
    std::vector<int> orders;
  };
  const Case cases[] = {{{81, -8, 8}, {5, 8, 12}}, {{81, 0, 16}, {6, 9, 12}}};
  for (const Case& c : cases) {
    problem p = make_problem({"grid", {11, -3, 3}, {11, -3, 3}, c.z, sphere_theta, sphere_phi, 100});
    for (const int order : c.orders) {
      const double boundary = focal_length_where_the_bound_meets_the_tolerance(p, order);
      for (const double f : {boundary * (1 - 1e-4), boundary * (1 + 1e-4)}) {
        p.f = f;
        const far_field_plan expected = plan_by_the_rule(p);
        EXPECT_EQ(describe(plan_of(p)), describe(expected))
            << "z from " << c.z.lo << " to " << c.z.hi << " um, f = " << f << " um";
      }
      EXPECT_EQ(describe(plan_by_the_rule(p)), describe({far_field_method::separated, order}));
    }
  }
}

TEST(far_field_sum, result_does_not_depend_on_the_number_of_threads) {
  const int cores = omp_get_max_threads();
  for (const record& r : {records[0], records[10], records[13], records[20]}) {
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
