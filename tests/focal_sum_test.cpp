// The separated, threaded focal sum against a plain loop of scalar complex
// exponentials of the summed exponent, term by term.
#include "numerics/focal_sum.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

using namespace vantrel_internal;

namespace {

using cplx = std::complex<double>;
using pupil = blitz::Array<cplx, 2>;
using field3 = blitz::Array<cplx, 3>;

struct grid {
  int nx, ny, nz;
  double x0, y0, z0;  // first sample; steps 0.7, 0.45 and 9.5 um
};

struct setup {
  pupil kx, ky, kz, Cx, Cy, Cz;
  blitz::Array<double, 1> x, y, z;
};

void sample(blitz::Array<double, 1>& axis, int n, double first, double step) {
  axis.resize(n);
  for (int i = 0; i < n; ++i) axis(i) = first + step * i;
}

// A pupil of rings (kz constant along a row) with complex amplitudes in all
// three components; theta reaches 1.2 rad.
setup make_setup(int ntheta, int nphi, const grid& g) {
  setup s;
  const double k = 2 * M_PI / 0.8;
  for (pupil* a : {&s.kx, &s.ky, &s.kz, &s.Cx, &s.Cy, &s.Cz}) a->resize(ntheta, nphi);
  for (int a = 0; a < ntheta; ++a)
    for (int b = 0; b < nphi; ++b) {
      const double t = 1.2 * a / ntheta, f = 6.2 * b / nphi;
      s.kx(a, b) = cplx(0, k * std::sin(t) * std::cos(f));
      s.ky(a, b) = cplx(0, k * std::sin(t) * std::sin(f));
      s.kz(a, b) = cplx(0, k * std::cos(t));
      s.Cx(a, b) = cplx(std::sin(3 * t), 0.1 * b);
      s.Cy(a, b) = cplx(0.2 * std::cos(f), -0.3 * a);
      s.Cz(a, b) = cplx(std::cos(t), std::sin(2 * f));
    }
  // Large z phases exercise the range reduction of the sines and cosines.
  sample(s.x, g.nx, g.x0, 0.7), sample(s.y, g.ny, g.y0, 0.45), sample(s.z, g.nz, g.z0, 9.5);
  return s;
}

cplx reference_sum(const setup& s, const pupil& C, double x, double y, double z) {
  cplx sum = 0;
  for (int a = 0; a < C.extent(0); ++a)
    for (int b = 0; b < C.extent(1); ++b)
      sum += C(a, b) * std::exp((s.kx(a, b) * x + s.ky(a, b) * y) + s.kz(a, b) * z);
  return sum;
}

void compute(const setup& s, cplx prefactor, field3& Ex, field3& Ey, field3& Ez) {
  for (field3* e : {&Ex, &Ey, &Ez}) e->resize(s.x.extent(0), s.y.extent(0), s.z.extent(0));
  const focal_sum sum(s.kx, s.ky, s.kz, s.Cx, s.Cy, s.Cz);
  sum.compute(s.x, s.y, s.z, prefactor, Ex, Ey, Ez);
}

// Every `x`-th, `y`-th and `z`-th point along the axes.
struct strides {
  int x, y, z;
};

// Largest deviation from the reference and largest reference magnitude over
// the points of `every`.
std::pair<double, double> deviation(const setup& s, cplx prefactor, strides every) {
  field3 Ex, Ey, Ez;
  compute(s, prefactor, Ex, Ey, Ez);
  double largest = 0, worst = 0;
  for (int i = 0; i < s.x.extent(0); i += every.x)
    for (int j = 0; j < s.y.extent(0); j += every.y)
      for (int k = 0; k < s.z.extent(0); k += every.z) {
        const cplx expected[3] = {prefactor * reference_sum(s, s.Cx, s.x(i), s.y(j), s.z(k)),
                                  prefactor * reference_sum(s, s.Cy, s.x(i), s.y(j), s.z(k)),
                                  prefactor * reference_sum(s, s.Cz, s.x(i), s.y(j), s.z(k))};
        const cplx got[3] = {Ex(i, j, k), Ey(i, j, k), Ez(i, j, k)};
        for (int c = 0; c < 3; ++c) {
          largest = std::max(largest, std::abs(expected[c]));
          worst = std::max(worst, std::abs(got[c] - expected[c]));
        }
      }
  return {worst, largest};
}

}  // namespace

TEST(focal_sum, agrees_with_scalar_exponentials_within_1e_12_of_the_largest_magnitude) {
  struct Case {
    int ntheta, nphi;
    grid g;
  };
  // Grids whose extents leave partial tiles and padded rows, one-sample axes
  // and pupils, and grids away from the focus.
  const Case cases[] = {
      {1, 1, {3, 5, 7, -1.4, -0.9, -30}},   {3, 5, {3, 5, 7, -1.4, -0.9, -30}},
      {21, 41, {3, 5, 7, -1.4, -0.9, -30}}, {17, 31, {5, 19, 3, -1.4, -4.0, -9.5}},
      {21, 41, {1, 1, 1, 0.3, -0.2, 4.0}},  {21, 41, {1, 33, 2, 0.3, -7.0, 0.0}},
      {21, 41, {9, 1, 1, -2.8, 0.5, 1.0}},  {1, 41, {4, 4, 4, 2.0, 3.0, 20.0}},
      {21, 1, {4, 17, 9, -1.0, -3.6, -38}},
  };
  for (const Case& c : cases) {
    const auto [worst, largest] = deviation(make_setup(c.ntheta, c.nphi, c.g), cplx(0.5, -2.0), {1, 1, 1});
    EXPECT_LE(worst, 1e-12 * largest) << c.ntheta << " x " << c.nphi << " pupil, " << c.g.nx << " x "
                                      << c.g.ny << " x " << c.g.nz << " grid";
  }
}

// A pupil whose exponential tables exceed the table budget (64 MiB) is summed
// in groups of rings, each adding its share to the field. A ring's tables take
// 16 Nphi (Nx + Ny rounded up to 8) bytes: on the 95 x 9 grid one ring of 20001
// azimuths fills a group of its own; on the 3 x 509 grid the 101 rings of 201
// azimuths fall into groups of 40, 40 and 21.
TEST(focal_sum, a_pupil_summed_in_groups_of_rings_agrees_with_scalar_exponentials) {
  struct Case {
    int ntheta, nphi;
    grid g;
    strides every;
  };
  const Case cases[] = {
      {5, 20001, {95, 9, 2, -3.0, -2.0, -9.5}, {47, 47, 47}},
      {101, 201, {3, 509, 3, -1.4, -110.0, -9.5}, {1, 23, 1}},
  };
  for (const Case& c : cases) {
    const auto [worst, largest] = deviation(make_setup(c.ntheta, c.nphi, c.g), cplx(1.0, 0.5), c.every);
    EXPECT_LE(worst, 1e-12 * largest) << c.ntheta << " x " << c.nphi << " pupil, " << c.g.nx << " x "
                                      << c.g.ny << " x " << c.g.nz << " grid";
  }
}

TEST(focal_sum, a_not_a_number_amplitude_makes_every_focal_sample_not_a_number) {
  setup s = make_setup(7, 9, {5, 18, 3, -1.4, -4.0, -9.5});
  s.Cy(4, 2) = cplx(std::numeric_limits<double>::quiet_NaN(), 0.0);
  field3 Ex, Ey, Ez;
  compute(s, 1.0, Ex, Ey, Ez);
  EXPECT_TRUE(blitz::all(Ex == Ex));
  EXPECT_TRUE(blitz::all(Ey != Ey)) << "a NaN amplitude reaches every sample of its component";
  EXPECT_TRUE(blitz::all(Ez == Ez));
}

// Also for a pupil summed in groups of rings (40, 40 and 21), whose tables
// the threads fill anew for each group.
TEST(focal_sum, result_does_not_depend_on_the_number_of_threads) {
  const setup setups[] = {make_setup(21, 41, {7, 37, 5, -1.4, -4.0, -9.5}),
                          make_setup(101, 201, {3, 509, 3, -1.4, -110.0, -9.5})};
  const int cores = omp_get_max_threads();
  for (const setup& s : setups) {
    field3 first_x, first_y, first_z;
    omp_set_num_threads(1);
    compute(s, 1.0, first_x, first_y, first_z);
    for (int threads : {3, std::max(cores, 8)}) {
      field3 Ex, Ey, Ez;
      omp_set_num_threads(threads);
      compute(s, 1.0, Ex, Ey, Ez);
      EXPECT_TRUE(blitz::all(first_x == Ex) && blitz::all(first_y == Ey) && blitz::all(first_z == Ez))
          << s.kx.extent(0) << " x " << s.kx.extent(1) << " pupil, " << threads << " threads";
    }
  }
  omp_set_num_threads(cores);
}

TEST(focal_sum, reports_the_progress_of_every_x_step_in_order) {
  struct Case {
    grid g;
    std::string expected;
  };
  const Case cases[] = {
      {{3, 5, 7, 0, 0, 0}, "1%\t34%\t68%\tDone\n"},
      // Halves round away from zero: 12.5 gives 13.
      {{8, 1, 1, 0, 0, 0}, "13%\t25%\t38%\t50%\t63%\t75%\t88%\t100%\tDone\n"},
      // Planes of one tile are reported one by one: c = 17 i + 1 of 136.
      {{8, 17, 1, 0, 0, 0}, "1%\t13%\t26%\t38%\t51%\t63%\t76%\t88%\tDone\n"},
      {{1, 1, 1, 0, 0, 0}, "100%\tDone\n"},
  };
  for (const Case& c : cases) {
    const setup s = make_setup(3, 5, c.g);
    field3 Ex(c.g.nx, c.g.ny, c.g.nz), Ey(Ex.shape()), Ez(Ex.shape());
    const focal_sum sum(s.kx, s.ky, s.kz, s.Cx, s.Cy, s.Cz);
    testing::internal::CaptureStdout();
    sum.run(s.x, s.y, s.z, 1.0, Ex, Ey, Ez);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.expected) << c.g.nx << " x " << c.g.ny;
  }
}

namespace {

// Standard output that notes, as each progress text ends, how many samples
// of a field are finite at that moment.
class field_watching_output : public std::streambuf {
 public:
  explicit field_watching_output(const field3& watched) : watched_(watched) {}
  std::string text;
  std::vector<int> finite_at_each_text;

 protected:
  int overflow(int c) override {
    text += static_cast<char>(c);
    if (c == '\t') finite_at_each_text.push_back(static_cast<int>(blitz::count(watched_ == watched_)));
    return c;
  }

 private:
  const field3& watched_;
};

}  // namespace

// A pupil of five rings whose tables take more than half the table budget
// each is summed in five groups of one ring, each a fifth of the work. The
// field starts as not-a-number; the first group sets every sample, the last
// ring's amplitude is not-a-number, so its group makes the samples it reaches
// not-a-number again. On one thread, the texts printed while the first group
// runs (before every sample is finite), and while the last group runs (after
// the first sample turned back), are each a fifth of the 100 texts, give or
// take the two x planes of a tile and one for rounding.
TEST(focal_sum_progress, texts_advance_with_the_work_of_every_group_of_rings) {
  setup s = make_setup(5, 30001, {100, 1, 2, -3.0, 0.0, -9.5});
  s.Cx(4, 0) = cplx(std::numeric_limits<double>::quiet_NaN(), 0.0);
  field3 Ex(100, 1, 2), Ey(Ex.shape()), Ez(Ex.shape());
  Ex = cplx(std::numeric_limits<double>::quiet_NaN(), 0.0);
  const int samples = static_cast<int>(Ex.size());
  const focal_sum sum(s.kx, s.ky, s.kz, s.Cx, s.Cy, s.Cz);
  field_watching_output watcher(Ex);
  const int cores = omp_get_max_threads();
  omp_set_num_threads(1);
  std::streambuf* const saved = std::cout.rdbuf(&watcher);
  sum.run(s.x, s.y, s.z, 1.0, Ex, Ey, Ez);
  std::cout.rdbuf(saved);
  omp_set_num_threads(cores);

  // The texts themselves: c = 2 i + 1 of 200 rounds to i + 1.
  std::string expected;
  for (int i = 1; i <= 100; ++i) expected += std::to_string(i) + "%\t";
  EXPECT_EQ(watcher.text, expected + "Done\n");
  const std::vector<int>& finite = watcher.finite_at_each_text;
  ASSERT_EQ(finite.size(), 100u);
  const auto all_set = std::find(finite.begin(), finite.end(), samples);
  const auto turned_back = std::find_if(all_set, finite.end(), [&](int n) { return n < samples; });
  const long long during_first = all_set - finite.begin(), during_last = finite.end() - turned_back;
  EXPECT_NEAR(during_first, 20, 3) << "texts printed while the first group ran";
  EXPECT_NEAR(during_last, 20, 3) << "texts printed while the last group ran";
  // Within the first group too the texts follow the tiles summed: text k
  // comes when some k / 20 of the samples are set, give or take two texts.
  for (long long k = 0; k < during_first; ++k)
    EXPECT_NEAR(finite[static_cast<std::size_t>(k)], k * samples / 20.0, samples / 10.0) << "text " << k;
}
