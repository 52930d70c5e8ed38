// The focal-field calculator through its interface: construction and its
// block, inputs and their errors, progress, saving, and the physics against
// the closed forms of the Richards-Wolf integral.
#include "focus/vantrel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <fstream>
#include <memory>
#include <string>

#include "focus/array_file.hpp"
#include "numerics/progress.hpp"
#include "program_runner.hpp"
#include "result_array_cases.hpp"
#include "test_fields.hpp"

using namespace vantrel_internal;

using cplx = std::complex<double>;
using field3 = blitz::Array<cplx, 3>;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;
using namespace test_support;

namespace {

const double pi = 3.141592653589793;

// A record whose focal grid is the single point at the origin.
vantrel_parameters focal_point_record(int Ntheta, int Nphi) {
  return make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, Ntheta, pi / 3, Nphi);
}

focal_result compute_uniform_focus(const vantrel_parameters& p) {
  testing::internal::CaptureStdout();
  vantrel calculator(p);
  testing::internal::GetCapturedStdout();
  return compute_focus(calculator, p);
}

cplx prefactor_of(const vantrel_parameters& p) {
  const double k = 2 * pi / p.lambda;
  return cplx(0, p.f / p.lambda) * std::exp(cplx(0, k * p.f));
}

// Gauss-Legendre-free reference quadrature: composite Simpson with many
// panels, accurate far beyond the calculator's coarse pupil grid.
template <typename F>
cplx integrate(F integrand, double a, double b, int panels = 4000) {
  const double h = (b - a) / panels;
  cplx s = integrand(a) + integrand(b);
  for (int i = 1; i < panels; ++i) s += integrand(a + i * h) * (i % 2 == 1 ? 4.0 : 2.0);
  return s * (h / 3);
}

// The textbook field of a uniform x-polarised pupil (Novotny and Hecht,
// Principles of Nano-Optics, ch. 3) at cylindrical (rho, varphi, z), with the
// calculator's prefactor: E = prefactor * pi * (I00 + I02 cos 2varphi,
// I02 sin 2varphi, -2i I01 cos varphi).
void textbook_field(const vantrel_parameters& p, double x, double y, double z, cplx e[3]) {
  const double k = 2 * pi / p.lambda;
  const double rho = std::hypot(x, y);
  const double varphi = std::atan2(y, x);
  auto bessel_integral = [&](int order, auto angular) {
    return integrate(
        [&](double t) {
          const double J = std::cyl_bessel_j(order, k * rho * std::sin(t));
          return std::sqrt(std::cos(t)) * std::sin(t) * angular(t) * J *
                 std::exp(cplx(0, k * z * std::cos(t)));
        },
        p.theta_min, p.theta_max);
  };
  const cplx I00 = bessel_integral(0, [](double t) { return 1 + std::cos(t); });
  const cplx I01 = bessel_integral(1, [](double t) { return std::sin(t); });
  const cplx I02 = bessel_integral(2, [](double t) { return 1 - std::cos(t); });
  const cplx c = prefactor_of(p) * pi;
  e[0] = c * (I00 + I02 * std::cos(2 * varphi));
  e[1] = c * (I02 * std::sin(2 * varphi));
  e[2] = c * (cplx(0, -2) * I01 * std::cos(varphi));
}

}  // namespace

// ---- Construction -----------------------------------------------------------------

TEST(vantrel_construction, shows_the_parameter_block) {
  vantrel_parameters p;
  p.set_default();
  testing::internal::CaptureStdout();
  vantrel calculator(p);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
            "Nx     = 31\txmin      = -1.5 \xB5m\txmax      = 1.5 \xB5m\tDx     = 0.1 \xB5m\n"
            "Ny     = 31\tymin      = -1.5 \xB5m\tymax      = 1.5 \xB5m\tDy     = 0.1 \xB5m\n"
            "Nz     = 61\tzmin      = -3 \xB5m\tzmax      = 3 \xB5m\tDz     = 0.1 \xB5m\n"
            "Ntheta = 21\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.0523599 rad\n"
            "Nphi   = 41\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 0.15708 rad\n\n");
}

TEST(vantrel_construction, single_sample_axis_has_step_zero) {
  testing::internal::CaptureStdout();
  vantrel calculator(make_record(1, -2, 5, 3, -1, 1, 1, 0, 1, 1, 1, 1));
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Nx     = 1\txmin      = -2 \xB5m\txmax      = 5 \xB5m\tDx     = 0 \xB5m\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("\tDtheta = 0 rad\n"), std::string::npos) << out;
}

TEST(vantrel_construction_death, invalid_record_ends_with_input_error) {
  vantrel_parameters p = focal_point_record(3, 5);
  p.Nx = 4;
  EXPECT_EXIT(vantrel{p}, testing::ExitedWithCode(255),
              "^error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
              "input!\n$");
}

// ---- Progress report ----------------------------------------------------------------

TEST(vantrel_progress, prints_rounded_percentages_before_each_x_step) {
  struct Case {
    int Nx, Ny, Nz;
    std::string expected;
  };
  const Case cases[] = {
      {3, 1, 1, "33%\t67%\t100%\tDone\n"},
      {3, 31, 31, "0%\t33%\t67%\tDone\n"},
      {1, 1, 1, "100%\tDone\n"},
  };
  for (const Case& c : cases) {
    const vantrel_parameters p = make_record(c.Nx, -1, 1, c.Ny, -1, 1, c.Nz, -1, 1, 1, 0.5, 1);
    EXPECT_EQ(compute_uniform_focus(p).out, c.expected) << c.Nx << " x " << c.Ny << " x " << c.Nz;
  }
}

// Halves round away from zero: eight outer steps of one point each.
TEST(vantrel_progress, halves_round_away_from_zero) {
  testing::internal::CaptureStdout();
  for (long long c = 1; c <= 8; ++c) report_progress(c, 8);
  report_done();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "13%\t25%\t38%\t50%\t63%\t75%\t88%\t100%\tDone\n");
}

// ---- Physics ------------------------------------------------------------------------

// At the focal point a uniform x-polarised pupil gives
// E_x = prefactor * pi * integral of sin t sqrt(cos t) (1 + cos t) dt
//     = prefactor * pi * (2/3 (1 - c^3/2) + 2/5 (1 - c^5/2)), c = cos theta_max,
// and E_y = E_z = 0.
TEST(vantrel_physics, focal_point_matches_closed_form) {
  const vantrel_parameters p = focal_point_record(41, 41);
  const focal_result r = compute_uniform_focus(p);
  const double c = std::cos(p.theta_max);
  const cplx expected =
      prefactor_of(p) * pi * ((2.0 / 3) * (1 - std::pow(c, 1.5)) + (2.0 / 5) * (1 - std::pow(c, 2.5)));
  // Simpson over 41 polar samples of a smooth integrand: relative error ~1e-7.
  EXPECT_LT(std::abs(r.x(0, 0, 0) - expected), 1e-6 * std::abs(expected))
      << r.x(0, 0, 0) << " vs " << expected;
  EXPECT_LT(std::abs(r.y(0, 0, 0)), 1e-12 * std::abs(expected));
  EXPECT_LT(std::abs(r.z(0, 0, 0)), 1e-12 * std::abs(expected));
}

// Away from the focus the three components reduce to one-dimensional
// integrals of J0, J1 and J2 over theta (the textbook form, z included).
TEST(vantrel_physics, field_matches_textbook_bessel_integrals) {
  const vantrel_parameters p = make_record(3, -0.6, 0.6, 3, -0.4, 0.4, 3, -0.5, 0.5, 61, pi / 3, 61);
  const focal_result r = compute_uniform_focus(p);
  const double scale = max_magnitude(r);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) {
        cplx e[3];
        textbook_field(p, -0.6 + 0.6 * i, -0.4 + 0.4 * j, -0.5 + 0.5 * k, e);
        const cplx got[3] = {r.x(i, j, k), r.y(i, j, k), r.z(i, j, k)};
        for (int c = 0; c < 3; ++c) {
          // Simpson over 61 x 61 pupil samples; the reference is far finer.
          EXPECT_LT(std::abs(got[c] - e[c]), 1e-6 * scale) << "component " << c << " at (" << i << "," << j
                                                           << "," << k << "): " << got[c] << " vs " << e[c];
        }
      }
}

// A uniform x-polarised pupil gives E_x even in x and y, E_y odd in both,
// E_z odd in x and even in y.
TEST(vantrel_physics, field_has_the_symmetries_of_the_pupil) {
  const vantrel_parameters p = make_record(5, -0.8, 0.8, 5, -0.8, 0.8, 3, -0.3, 0.3, 15, pi / 3, 21);
  const focal_result r = compute_uniform_focus(p);
  const double tolerance = 1e-10 * max_magnitude(r);
  for (int i = 0; i < 5; ++i)
    for (int j = 0; j < 5; ++j)
      for (int k = 0; k < 3; ++k) {
        const int mi = 4 - i, mj = 4 - j;
        EXPECT_LT(std::abs(r.x(i, j, k) - r.x(mi, j, k)), tolerance);
        EXPECT_LT(std::abs(r.x(i, j, k) - r.x(i, mj, k)), tolerance);
        EXPECT_LT(std::abs(r.y(i, j, k) + r.y(mi, j, k)), tolerance);
        EXPECT_LT(std::abs(r.y(i, j, k) + r.y(i, mj, k)), tolerance);
        EXPECT_LT(std::abs(r.z(i, j, k) + r.z(mi, j, k)), tolerance);
        EXPECT_LT(std::abs(r.z(i, j, k) - r.z(i, mj, k)), tolerance);
      }
}

TEST(vantrel_physics, refining_the_pupil_grid_converges) {
  const vantrel_parameters coarse = focal_point_record(5, 21);
  const double c = std::cos(coarse.theta_max);
  const cplx exact =
      prefactor_of(coarse) * pi * ((2.0 / 3) * (1 - std::pow(c, 1.5)) + (2.0 / 5) * (1 - std::pow(c, 2.5)));
  double previous_error = 1e300;
  for (int Ntheta : {5, 9, 17, 33}) {
    const focal_result r = compute_uniform_focus(focal_point_record(Ntheta, 21));
    const double error = std::abs(r.x(0, 0, 0) - exact);
    EXPECT_LT(error, previous_error / 8) << "Ntheta " << Ntheta;  // Simpson: fourth order
    previous_error = error;
  }
}

// A pupil axis of one sample weighs 1 (its Simpson step counts as 3). At the
// focal point each pupil sample of a uniform x-polarised field adds
// S (cos^2 p cos t + sin^2 p, -(1 - cos t) sin p cos p, -sin t cos p),
// S = sin t sqrt(cos t): the field along e_theta for p = 0. With one theta
// sample t0 = 0.5 and Nphi samples over 0..2 pi:
//   Nphi 1: E = prefactor S (cos t0, 0, -sin t0);
//   Nphi 5: phi weights (pi/6)(1, 4, 2, 4, 1) at 0, pi/2, pi, 3pi/2, 2pi give
//           E_x = prefactor S (pi/6)(4 cos t0 + 8); E_y and E_z cancel.
TEST(vantrel_physics, single_sample_pupil_axis_weighs_one) {
  const double t0 = 0.5, c = std::cos(t0), s = std::sin(t0), S = s * std::sqrt(c);
  struct Case {
    int Nphi;
    cplx expected[3];  // in units of prefactor
  };
  const Case cases[] = {
      {1, {S * c, 0.0, -S * s}},
      {5, {S * (pi / 6) * (4 * c + 8), 0.0, 0.0}},
  };
  for (const Case& k : cases) {
    vantrel_parameters p = focal_point_record(1, k.Nphi);
    p.theta_min = t0;
    const focal_result r = compute_uniform_focus(p);
    const cplx got[3] = {r.x(0, 0, 0), r.y(0, 0, 0), r.z(0, 0, 0)};
    const cplx scale = prefactor_of(p) * S;
    for (int m = 0; m < 3; ++m) {
      const cplx expected = prefactor_of(p) * k.expected[m];
      EXPECT_LT(std::abs(got[m] - expected), 1e-12 * std::abs(scale))
          << "Nphi " << k.Nphi << ", component " << m << ": " << got[m] << " vs " << expected;
    }
  }
}

TEST(vantrel_physics, zero_pupil_field_gives_zero_focus) {
  const vantrel_parameters p = make_record(3, -1, 1, 1, 0, 1, 3, -1, 1, 5, 1, 7);
  testing::internal::CaptureStdout();
  vantrel calculator(p);
  calculator.set_incident_field(cplx(0, 0), cplx(0, 0), cplx(0, 0));
  testing::internal::GetCapturedStdout();
  const focal_result r = compute_focus(calculator, p);
  EXPECT_EQ(max_magnitude(r), 0.0);
}

TEST(vantrel_physics, theta_beyond_half_pi_gives_not_a_number) {
  const vantrel_parameters p = make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, 5, 2.0, 5);
  const focal_result r = compute_uniform_focus(p);
  EXPECT_TRUE(std::isnan(r.x(0, 0, 0).real()));
  EXPECT_TRUE(std::isnan(r.z(0, 0, 0).imag()));
  EXPECT_EQ(r.out, "100%\tDone\n");
}

TEST(vantrel_physics, inputs_set_between_calculations_change_the_result) {
  const vantrel_parameters p = focal_point_record(5, 5);
  testing::internal::CaptureStdout();
  vantrel calculator(p);
  testing::internal::GetCapturedStdout();
  const focal_result first = compute_focus(calculator, p);
  const focal_result again = compute_focus(calculator, p);
  EXPECT_EQ(first.x(0, 0, 0), again.x(0, 0, 0));
  blitz::Array<cplx, 2> doubled(5, 5);
  doubled = cplx(2, 0);
  calculator.set_angular_weights(doubled);
  const focal_result weighted = compute_focus(calculator, p);
  EXPECT_NEAR(std::abs(weighted.x(0, 0, 0) - 2.0 * first.x(0, 0, 0)), 0.0,
              1e-12 * std::abs(first.x(0, 0, 0)));
  EXPECT_EQ(first.x(0, 0, 0), again.x(0, 0, 0));  // the caller's copy did not change
}

// The calculator against the integral written out term by term, for a pupil
// field with all three components complex and varying, complex angular
// weights, and records with an off-centre grid, theta_max close to pi/2 and
// one-sample axes: within 1e-12 of the field's largest magnitude.
TEST(vantrel_physics, field_matches_the_integral_summed_term_by_term) {
  struct Case {
    const char* name;
    vantrel_parameters record;
  };
  vantrel_parameters off_centre = make_record(5, 0.4, 2.0, 7, -1.1, 0.7, 3, 1.0, 4.0, 11, 1.5707, 13);
  vantrel_parameters one_ring = make_record(3, -1, 1, 3, -1, 1, 3, -1, 1, 1, 0.9, 9);
  one_ring.theta_min = 0.6;  // the single ring lies at theta_min
  vantrel_parameters one_azimuth = make_record(3, -1, 1, 5, -1, 1, 3, -1, 1, 7, 1.0, 1);
  one_azimuth.phi_max = 0.3;
  const Case cases[] = {
      {"off-centre grid, theta_max near pi/2", off_centre},
      {"one x sample", make_record(1, 0.7, 1.0, 9, -2, 2, 5, -3, 3, 9, 1.2, 11)},
      {"one y and one z sample", make_record(9, -2, 2, 1, 0.3, 0.4, 1, -0.5, 0.5, 9, 1.2, 11)},
      {"one polar angle", one_ring},
      {"one azimuth", one_azimuth},
  };
  for (const Case& c : cases) {
    const vantrel_parameters& p = c.record;
    blitz::Array<cplx, 2> Ex(p.Ntheta, p.Nphi), Ey(Ex.shape()), Ez(Ex.shape()), g(Ex.shape());
    for (int a = 0; a < p.Ntheta; ++a)
      for (int q = 0; q < p.Nphi; ++q) {
        Ex(a, q) = cplx(1.0 + 0.1 * a, -0.2 * q);
        Ey(a, q) = cplx(0.3 * std::cos(q), 0.5);
        Ez(a, q) = cplx(-0.4, 0.05 * a * q);
        g(a, q) = cplx(std::exp(-0.1 * a), 0.2 * std::sin(a + q));
      }
    testing::internal::CaptureStdout();
    vantrel calculator(p);
    testing::internal::GetCapturedStdout();
    calculator.set_incident_field(Ex, Ey, Ez);
    calculator.set_angular_weights(g);
    const focal_result got = compute_focus(calculator, p);
    const focal_result expected = plain_focal_field(p, [&](int comp, int a, int q) {
      const double t = sample_of(a, p.Ntheta, p.theta_min, p.theta_max);
      const double f = sample_of(q, p.Nphi, p.phi_min, p.phi_max);
      return g(a, q) * std::sin(t) * std::sqrt(std::cos(t)) *
             lens_bracket(comp, t, f, Ex(a, q), Ey(a, q), Ez(a, q));
    });
    EXPECT_LE(max_difference(got, expected), 1e-12 * max_magnitude(expected)) << c.name;
  }
}

// ---- Inputs ---------------------------------------------------------------------------

class vantrel_inputs : public testing::Test {
 protected:
  void SetUp() override {
    record = focal_point_record(3, 5);
    testing::internal::CaptureStdout();
    calculator = std::make_unique<vantrel>(record);
    testing::internal::GetCapturedStdout();
  }
  vantrel_parameters record;
  std::unique_ptr<vantrel> calculator;
  temp_dir dir;
};

TEST_F(vantrel_inputs, pupil_arrays_of_wrong_shape_are_rejected) {
  blitz::Array<cplx, 2> good(3, 5), bad(3, 6);
  good = cplx(1, 0);
  bad = cplx(1, 0);
  EXPECT_EXIT(calculator->set_incident_field(good, good, bad), testing::ExitedWithCode(255),
              "^!!!! Input error: Input matrices should be of size 3 x 5\n$");
}

TEST_F(vantrel_inputs, weight_matrix_of_wrong_shape_is_rejected) {
  blitz::Array<cplx, 2> bad(5, 3);
  EXPECT_EXIT(calculator->set_angular_weights(bad), testing::ExitedWithCode(255),
              "^!!!! Input error: Input matrix should be of size 3 x 5\n$");
}

TEST_F(vantrel_inputs, pupil_files_set_the_field) {
  // A real-valued file of the right extents sets a component with zero imaginary parts.
  const std::string ones = dir / "ones.bar", zeros = dir / "zeros.bar";
  write_file(ones, "3 x 5\n[ 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 ]\n");
  write_file(zeros, "3 x 5\n[ 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 ]\n");
  calculator->set_incident_field(ones, zeros, zeros);
  const focal_result from_files = compute_focus(*calculator, record);
  calculator->set_incident_field(cplx(1, 0), cplx(0, 0), cplx(0, 0));
  const focal_result from_constants = compute_focus(*calculator, record);
  EXPECT_EQ(from_files.x(0, 0, 0), from_constants.x(0, 0, 0));
}

// Weights from amplitude and phase polynomials (highest power first), read
// back from the saved angular_weights.bar; the record's theta samples are 0,
// pi/6 and pi/3.
TEST_F(vantrel_inputs, polynomial_weight_files_set_the_ring_weights) {
  struct Case {
    std::string amplitude, phase, order, coefficients;
    cplx ring[3];
  };
  const double t[3] = {0, pi / 6, pi / 3};
  const cplx order0 = 2.0 * std::exp(cplx(0, 1.5));
  const Case cases[] = {
      {"1 0",
       "0 0",
       "1",
       "Amplitude coeffs:\n2\n [         1         0  ]\nPhase coeffs:\n2\n [         0         0  ]\n",
       {t[0], t[1], t[2]}},
      {"2",
       "1.5\n",
       "0",
       "Amplitude coeffs:\n1\n [         2  ]\nPhase coeffs:\n1\n [       1.5  ]\n",
       {order0, order0, order0}},
      {"", "", "-1", "Amplitude coeffs:\n0\n [  ]\nPhase coeffs:\n0\n [  ]\n", {0.0, 0.0, 0.0}},
  };
  for (const Case& c : cases) {
    const std::string amplitude = dir / "a.txt", phase = dir / "p.txt";
    write_file(amplitude, c.amplitude);
    write_file(phase, c.phase);
    testing::internal::CaptureStdout();
    calculator->set_angular_weights(amplitude, phase);
    calculator->save_results(dir / "weights");
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string printed = "File: " + amplitude + " -  polynomial fit order " + c.order +
                                "\nFile: " + phase + " -  polynomial fit order " + c.order + "\n" +
                                c.coefficients;
    EXPECT_EQ(out.substr(0, printed.size()), printed) << c.amplitude;
    std::ifstream in(dir / "weights_focus_lambda_0.8/angular_weights.bar");
    blitz::Array<cplx, 2> w;
    ASSERT_EQ(read_array(in, w), array_read_status::ok) << c.amplitude;
    ASSERT_EQ(w.extent(0), 3);
    ASSERT_EQ(w.extent(1), 5);
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 5; ++j)  // six digits in the file
        EXPECT_LT(std::abs(w(i, j) - c.ring[i]), 1e-5)
            << c.amplitude << " at (" << i << "," << j << "): " << w(i, j) << " vs " << c.ring[i];
  }
}

TEST_F(vantrel_inputs, polynomial_weight_files_of_unequal_lengths_are_rejected) {
  write_file(dir / "a.txt", "1 2 3");
  write_file(dir / "p.txt", "1 2 3 4\n");
  EXPECT_EXIT(calculator->set_angular_weights(dir / "a.txt", dir / "p.txt"), testing::ExitedWithCode(255),
              "^!!!! Input error: Polynomial coefficient files are not of equal lengths!\n$");
}

// ---- Saving ---------------------------------------------------------------------------

TEST_F(vantrel_inputs, save_before_calculation_writes_empty_focal_fields) {
  testing::internal::CaptureStdout();
  calculator->save_results(dir / "run1");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string result = dir / "run1_focus_lambda_0.8/";
  EXPECT_EQ(out, "\nSaving the results to " + result + "\nFinished!\n");
  EXPECT_EQ(
      test_support::list_dir(result),
      (std::vector<std::string>{"E_focus_x.bar", "E_focus_y.bar", "E_focus_z.bar", "E_incident_x.bar",
                                "E_incident_y.bar", "E_incident_z.bar", "angular_weights.bar", "phi.bar",
                                "simulation_parameters.dat", "theta.bar", "x.bar", "y.bar", "z.bar"}));
  EXPECT_EQ(read_file(result + "E_focus_x.bar"), "0 x 0 x 0\n[ ]\n");
  EXPECT_EQ(read_file(result + "x.bar"), "1\n [         0  ]");
  EXPECT_EQ(read_file(result + "theta.bar"), "3\n [         0  0.523599    1.0472  ]");
  EXPECT_EQ(read_file(result + "E_incident_y.bar"),
            "3 x 5\n[     (0,0)     (0,0)     (0,0)     (0,0)     (0,0) \n"
            "      (0,0)     (0,0)     (0,0)     (0,0)     (0,0) \n"
            "      (0,0)     (0,0)     (0,0)     (0,0)     (0,0) ]\n");
}

TEST_F(vantrel_inputs, unwritable_result_file_ends_the_run) {
  // A regular file where the result directory should be: the directory cannot
  // be created, the parameter copy cannot be written, and x.bar ends the run.
  write_file(dir / "blocked_focus_lambda_0.8", "");
  const std::string result = dir / "blocked_focus_lambda_0.8/";
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        calculator->save_results(dir / "blocked");
      },
      testing::ExitedWithCode(255),
      "^directory creation error! - directory: " + result + "\nFile error: Unable to write file " + result +
          "simulation_parameters.dat!\n!!!! Unable to write file " + result + "x.bar\n$");
}

// ---- The caller's result arrays -------------------------------------------------------

class vantrel_result_arrays : public testing::Test {
 protected:
  void SetUp() override {
    testing::internal::CaptureStdout();
    calculator = std::make_unique<vantrel>(record);
    testing::internal::GetCapturedStdout();
  }
  const vantrel_parameters record = make_record(3, -0.5, 0.5, 1, 0.2, 0.3, 5, -0.6, 0.6, 7, pi / 3, 9);
  const blitz::TinyVector<int, 3> extents{3, 1, 5};
  std::unique_ptr<vantrel> calculator;
};

// An empty array is sized to the focal grid and receives the field; the
// uniform x-polarised pupil's field summed term by term, to 1e-12 of its
// largest magnitude.
TEST_F(vantrel_result_arrays, empty_arrays_are_sized_to_the_grid_and_filled) {
  const focal_result expected = plain_focal_field(record, [&](int c, int a, int q) {
    const double t = sample_of(a, record.Ntheta, record.theta_min, record.theta_max);
    const double f = sample_of(q, record.Nphi, record.phi_min, record.phi_max);
    return std::sin(t) * std::sqrt(std::cos(t)) * lens_bracket(c, t, f, 1.0, 0.0, 0.0);
  });
  for (result_arrays<3> a : arrays_with_empty_ones(extents)) {
    testing::internal::CaptureStdout();
    calculator->calculate_focus(a.x, a.y, a.z);
    testing::internal::GetCapturedStdout();
    focal_result got{a.x, a.y, a.z, ""};
    for (const focal_array* e : {&got.x, &got.y, &got.z})
      ASSERT_TRUE(blitz::all(e->shape() == extents)) << a.label << ": " << e->shape();
    EXPECT_LE(max_difference(got, expected), 1e-12 * max_magnitude(expected)) << a.label;
  }
}

// An array of any other extents ends the run before the focal sum, so a death
// test may run it.
TEST_F(vantrel_result_arrays, arrays_of_other_extents_end_the_run) {
  for (result_arrays<3> a : arrays_of_wrong_extents(extents))
    EXPECT_EXIT(calculator->calculate_focus(a.x, a.y, a.z), testing::ExitedWithCode(255),
                "^!!!! Input error: Result matrices should be of size 3 x 1 x 5 or empty\n$")
        << a.label;
}
