// The dipole radiation calculator through its interface: construction, the
// dipole field setters and their errors, progress, saving, and the far and
// refracted fields against the closed forms of a single dipole.
#include "radiation/dipole_radiation.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "focus/array_file.hpp"
#include "program_runner.hpp"
#include "result_array_cases.hpp"
#include "test_fields.hpp"

using cplx = std::complex<double>;
using field2 = blitz::Array<cplx, 2>;
using field3 = blitz::Array<cplx, 3>;
using test_support::list_dir;
using test_support::make_record;
using test_support::read_file;
using test_support::temp_dir;
using test_support::write_file;

namespace {

const double pi = 3.141592653589793;

// One grid point at the origin; its Simpson weight is 1.
vantrel_parameters origin_record(int Ntheta, double theta_max, int Nphi) {
  return make_record(1, 0, 1, 1, 0, 1, 1, 0, 1, Ntheta, theta_max, Nphi);
}

double theta_of(const vantrel_parameters& p, int i) {
  return p.Ntheta == 1 ? p.theta_min : p.theta_min + i * ((p.theta_max - p.theta_min) / (p.Ntheta - 1));
}
double phi_of(const vantrel_parameters& p, int j) {
  return p.Nphi == 1 ? p.phi_min : p.phi_min + j * ((p.phi_max - p.phi_min) / (p.Nphi - 1));
}

std::unique_ptr<dipole_radiation> quiet_calculator(const vantrel_parameters& p) {
  testing::internal::CaptureStdout();
  auto calculator = std::make_unique<dipole_radiation>(p);
  testing::internal::GetCapturedStdout();
  return calculator;
}

struct pupil_result {
  field2 x, y, z;
  std::string out;
};

pupil_result sized_result(const vantrel_parameters& p) {
  pupil_result r;
  for (field2* a : {&r.x, &r.y, &r.z}) {
    a->resize(p.Ntheta, p.Nphi);
    *a = cplx(0, 0);
  }
  return r;
}

pupil_result far_field(dipole_radiation& calculator, const vantrel_parameters& p) {
  pupil_result r = sized_result(p);
  testing::internal::CaptureStdout();
  calculator.calculate_radiation(r.x, r.y, r.z);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

pupil_result refracted_field(dipole_radiation& calculator, const vantrel_parameters& p) {
  pupil_result r = sized_result(p);
  testing::internal::CaptureStdout();
  calculator.calculate_refracted_radiation(r.x, r.y, r.z);
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

field3 constant_volume(const vantrel_parameters& p, cplx value) {
  field3 a(p.Nx, p.Ny, p.Nz);
  a = value;
  return a;
}

std::string array_text(const field2& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}
std::string array_text(const field3& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

double max_magnitude(const field2& a) { return blitz::max(blitz::abs(a)); }

}  // namespace

// ---- Construction -------------------------------------------------------------------

TEST(dipole_radiation_construction, shows_the_parameter_block) {
  vantrel_parameters p = make_record(3, -1.5, 1.5, 1, 0, 1, 5, -1, 1, 3, 1, 5);
  p.theta_max = 1.0471975511965976;
  p.phi_max = 6.283185307179586;
  testing::internal::CaptureStdout();
  dipole_radiation calculator(p);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Input parameters:\n******************\nlambda       = 0.8 \xB5m\nfocal length = 1000 \xB5m\n"
            "Nx     = 3\txmin      = -1.5 \xB5m\txmax      = 1.5 \xB5m\tDx     = 1.5 \xB5m\n"
            "Ny     = 1\tymin      = 0 \xB5m\tymax      = 1 \xB5m\tDy     = 0 \xB5m\n"
            "Nz     = 5\tzmin      = -1 \xB5m\tzmax      = 1 \xB5m\tDz     = 0.5 \xB5m\n"
            "Ntheta = 3\ttheta_min = 0 rad\ttheta_max = 1.0472 rad\tDtheta = 0.523599 rad\n"
            "Nphi   = 5\tphi_min   = 0 rad\tphi_max   = 6.28319 rad\tDphi   = 1.5708 rad\n\n");
}

TEST(dipole_radiation_construction_death, invalid_record_ends_with_input_error) {
  vantrel_parameters p = origin_record(3, 1, 5);
  p.Nx = 2;
  EXPECT_EXIT(dipole_radiation{p}, testing::ExitedWithCode(255),
              "^error: Nx must be an odd number and greater than 0!\n!!!! Input error: Check your parameter "
              "input!\n$");
}

// ---- Progress report ------------------------------------------------------------------

TEST(dipole_radiation_progress, prints_rounded_percentages_before_each_theta_step) {
  struct Case {
    int Ntheta, Nphi;
    std::string expected;
  };
  const Case cases[] = {
      {3, 1, "33%\t67%\t100%\tDone\n"},
      {21, 41,
       "0%\t5%\t10%\t14%\t19%\t24%\t29%\t33%\t38%\t43%\t48%\t52%\t57%\t62%\t67%\t72%\t76%\t81%\t86%\t91%\t95%"
       "\tDone\n"},
      {1, 1, "100%\tDone\n"},
  };
  for (const Case& c : cases) {
    const vantrel_parameters p = origin_record(c.Ntheta, 1, c.Nphi);
    auto calculator = quiet_calculator(p);
    EXPECT_EQ(far_field(*calculator, p).out, c.expected) << c.Ntheta << " x " << c.Nphi;
    // The refraction adds nothing to standard output.
    EXPECT_EQ(refracted_field(*calculator, p).out, c.expected) << c.Ntheta << " x " << c.Nphi;
  }
}

// ---- Far field and refraction ---------------------------------------------------------

// A unit x dipole at the origin radiates exp(i k f) / (4 pi f) times the part
// of e_x transverse to s: (1 - sx^2, -sx sy, -sx sz). The theta grid goes past
// pi/2: those sphere points lie below the focal plane and stay finite.
TEST(dipole_radiation_physics, single_dipole_far_field_matches_closed_form) {
  const vantrel_parameters p = origin_record(9, 2.0, 9);
  auto calculator = quiet_calculator(p);
  const pupil_result r = far_field(*calculator, p);
  const double k = 2 * pi / p.lambda;
  const cplx c = std::exp(cplx(0, k * p.f)) / (4 * pi * p.f);
  for (int i = 0; i < p.Ntheta; ++i)
    for (int j = 0; j < p.Nphi; ++j) {
      const double t = theta_of(p, i), f = phi_of(p, j);
      const double st = std::sin(t), ct = std::cos(t), sf = std::sin(f), cf = std::cos(f);
      const cplx expected[3] = {c * (1 - st * st * cf * cf), c * (-st * st * sf * cf), c * (-st * ct * cf)};
      const cplx got[3] = {r.x(i, j), r.y(i, j), r.z(i, j)};
      for (int m = 0; m < 3; ++m) {
        // Only rounding separates the two: the phase k f is about 7854 rad.
        EXPECT_LT(std::abs(got[m] - expected[m]), 1e-11 * std::abs(c))
            << "component " << m << " at theta " << t << ", phi " << f << ": " << got[m] << " vs "
            << expected[m];
      }
    }
}

// Behind the lens the same dipole gives exp(i k f) / (4 pi f sqrt(cos t))
// times (cos^2 p cos t + sin^2 p, -(1 - cos t) sin p cos p, 0).
TEST(dipole_radiation_physics, single_dipole_refracted_field_matches_closed_form) {
  const vantrel_parameters p = origin_record(7, 1.4, 9);
  auto calculator = quiet_calculator(p);
  const pupil_result r = refracted_field(*calculator, p);
  const double k = 2 * pi / p.lambda;
  const cplx c = std::exp(cplx(0, k * p.f)) / (4 * pi * p.f);
  for (int i = 0; i < p.Ntheta; ++i)
    for (int j = 0; j < p.Nphi; ++j) {
      const double t = theta_of(p, i), f = phi_of(p, j);
      const double ct = std::cos(t), sf = std::sin(f), cf = std::cos(f);
      const cplx a = c / std::sqrt(ct);
      const cplx expected[3] = {a * (cf * cf * ct + sf * sf), a * (-(1 - ct) * sf * cf), cplx(0, 0)};
      const cplx got[3] = {r.x(i, j), r.y(i, j), r.z(i, j)};
      for (int m = 0; m < 3; ++m) {
        EXPECT_LT(std::abs(got[m] - expected[m]), 1e-11 * std::abs(a))
            << "component " << m << " at theta " << t << ", phi " << f << ": " << got[m] << " vs "
            << expected[m];
      }
    }
}

// A single dipole off the origin radiates a far field that is not transverse
// to s, and the lens leaves a z component. The collecting lens's matrix is the
// rotation that carries s onto the z axis, so its z row is s itself:
//   E_refracted_z = (s . E_far) / sqrt(cos t).
// A unit moment m at r0 has the far field
//   E_far = exp(i k (f - s.r0)) (R^2 m - (m.d) d) / (4 pi R^3),  d = f s - r0,
// R^2 = f^2 - 2 f s.r0 + |r0|^2. With m perpendicular to r0, m.d = f (s.m) and
// s.d = f - s.r0, so s . (R^2 m - (m.d) d) = (s.m) (R^2 - f (f - s.r0)), and
//   E_refracted_z = exp(i k (f - s.r0)) (s.m) (|r0|^2 - f s.r0) / (4 pi R^3 sqrt(cos t)).
TEST(dipole_radiation_physics, off_axis_dipole_refracts_to_the_closed_form_z_component) {
  struct Case {
    const char* name;
    double f;
    double r0[3];      // the single grid point
    double moment[3];  // real, perpendicular to r0
  };
  const Case cases[] = {
      {"x moment on the axis below the focus", 1000, {0, 0, -5}, {1, 0, 0}},
      {"z moment beside the focus", 1000, {4, 0, 0}, {0, 0, 1}},
      {"y moment off the axis, f near the grid", 20, {3, 0, 2}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    vantrel_parameters p =
        make_record(1, c.r0[0], c.r0[0] + 1, 1, c.r0[1], c.r0[1] + 1, 1, c.r0[2], c.r0[2] + 1, 7, 1.4, 9);
    p.f = c.f;
    auto calculator = quiet_calculator(p);
    calculator->set_dipole_field(constant_volume(p, c.moment[0]), constant_volume(p, c.moment[1]),
                                 constant_volume(p, c.moment[2]));
    const pupil_result r = refracted_field(*calculator, p);
    const double k = 2 * pi / p.lambda;
    const double r0_squared = c.r0[0] * c.r0[0] + c.r0[1] * c.r0[1] + c.r0[2] * c.r0[2];
    const double scale = 1 / (4 * pi * p.f);
    double largest = 0;
    for (int i = 0; i < p.Ntheta; ++i)
      for (int j = 0; j < p.Nphi; ++j) {
        const double t = theta_of(p, i), f = phi_of(p, j);
        const double s[3] = {std::sin(t) * std::cos(f), std::sin(t) * std::sin(f), std::cos(t)};
        const double s_r0 = s[0] * c.r0[0] + s[1] * c.r0[1] + s[2] * c.r0[2];
        const double s_m = s[0] * c.moment[0] + s[1] * c.moment[1] + s[2] * c.moment[2];
        const double R = std::sqrt(p.f * p.f - 2 * p.f * s_r0 + r0_squared);
        const cplx expected = std::exp(cplx(0, k * (p.f - s_r0))) * s_m * (r0_squared - p.f * s_r0) /
                              (4 * pi * R * R * R * std::sqrt(std::cos(t)));
        largest = std::max(largest, std::abs(expected));
        // Rounding only, as for the far field: the phase k f is up to 7854 rad.
        EXPECT_LT(std::abs(r.z(i, j) - expected), 1e-11 * scale)
            << c.name << ", theta " << t << ", phi " << f << ": " << r.z(i, j) << " vs " << expected;
      }
    // The z component is far above the tolerance: about |r0| / f of the field.
    EXPECT_GT(largest, 1e-3 * scale) << c.name;
  }
}

TEST(dipole_radiation_physics, refraction_on_the_axis_is_the_identity) {
  const vantrel_parameters p = make_record(3, -0.2, 0.2, 3, -0.2, 0.2, 3, -0.2, 0.2, 3, 0.5, 5);
  auto calculator = quiet_calculator(p);
  calculator->set_dipole_field(constant_volume(p, cplx(1, 0.5)), constant_volume(p, cplx(-0.3, 0.2)),
                               constant_volume(p, cplx(0.1, -0.7)));
  const pupil_result far = far_field(*calculator, p);
  pupil_result refracted = sized_result(p);
  calculator->calculate_refraction(refracted.x, refracted.y, refracted.z);
  EXPECT_EQ(refracted.x(0, 0), far.x(0, 0));
  EXPECT_EQ(refracted.y(0, 0), far.y(0, 0));
  EXPECT_EQ(refracted.z(0, 0), far.z(0, 0));
}

TEST(dipole_radiation_physics, z_dipole_radiates_nothing_along_the_axis) {
  const vantrel_parameters p = origin_record(5, 1, 7);
  auto calculator = quiet_calculator(p);
  calculator->set_dipole_field(constant_volume(p, cplx(0, 0)), constant_volume(p, cplx(0, 0)),
                               constant_volume(p, cplx(1, 0)));
  const pupil_result r = far_field(*calculator, p);
  for (int j = 0; j < p.Nphi; ++j) {
    EXPECT_EQ(r.x(0, j), cplx(0, 0)) << "phi sample " << j;
    EXPECT_EQ(r.y(0, j), cplx(0, 0)) << "phi sample " << j;
    EXPECT_EQ(r.z(0, j), cplx(0, 0)) << "phi sample " << j;
  }
  EXPECT_GT(std::abs(r.z(4, 0)), 0.0);  // off the axis it does radiate
}

TEST(dipole_radiation_physics, zero_dipole_field_gives_zero_fields) {
  const vantrel_parameters p = make_record(3, -0.5, 0.5, 1, 0, 1, 3, -0.5, 0.5, 5, 1, 7);
  auto calculator = quiet_calculator(p);
  const field3 zero = constant_volume(p, cplx(0, 0));
  calculator->set_dipole_field(zero, zero, zero);
  const pupil_result far = far_field(*calculator, p);
  const pupil_result refracted = refracted_field(*calculator, p);
  for (const field2* a : {&far.x, &far.y, &far.z, &refracted.x, &refracted.y, &refracted.z})
    EXPECT_EQ(max_magnitude(*a), 0.0);
}

TEST(dipole_radiation_physics, refraction_before_radiation_gives_zeros) {
  const vantrel_parameters p = origin_record(3, 1, 5);
  auto calculator = quiet_calculator(p);
  pupil_result r = sized_result(p);
  r.x = cplx(9, 9);
  testing::internal::CaptureStdout();
  calculator->calculate_refraction(r.x, r.y, r.z);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(max_magnitude(r.x), 0.0);
}

// Every grid point of a volume small beside f radiates nearly transversely to
// s, so the lens leaves almost no z component: |E_z| is of the order of the
// volume's extent over f (about 3e-4 here) times |E_x|.
TEST(dipole_radiation_physics, small_volume_refracts_to_a_transverse_field) {
  const vantrel_parameters p = make_record(5, -0.2, 0.2, 5, -0.2, 0.2, 5, -0.2, 0.2, 7, 1.0, 9);
  field3 Ex(p.Nx, p.Ny, p.Nz), Ey(p.Nx, p.Ny, p.Nz), Ez(p.Nx, p.Ny, p.Nz);
  for (int i = 0; i < p.Nx; ++i)
    for (int j = 0; j < p.Ny; ++j)
      for (int k = 0; k < p.Nz; ++k) {
        Ex(i, j, k) = std::exp(cplx(0.3 * i, -0.2 * k));
        Ey(i, j, k) = cplx(0.1 * j, 0.05 * i);
        Ez(i, j, k) = cplx(0.2, 0.1 * k);
      }
  auto calculator = quiet_calculator(p);
  calculator->set_dipole_field(Ex, Ey, Ez);
  const pupil_result r = refracted_field(*calculator, p);
  const double scale = std::max(max_magnitude(r.x), max_magnitude(r.y));
  EXPECT_LT(max_magnitude(r.z), 1e-3 * scale) << max_magnitude(r.z) << " vs " << scale;
}

TEST(dipole_radiation_physics, theta_beyond_half_pi_refracts_to_not_a_number) {
  const vantrel_parameters p = origin_record(5, 2.4, 3);  // theta 0, 0.6, 1.2, 1.8, 2.4
  auto calculator = quiet_calculator(p);
  const pupil_result far = far_field(*calculator, p);
  const pupil_result r = refracted_field(*calculator, p);
  for (int i = 0; i < p.Ntheta; ++i)
    for (int j = 0; j < p.Nphi; ++j) {
      EXPECT_TRUE(std::isfinite(far.x(i, j).real()) && std::isfinite(far.z(i, j).imag()));
      const bool beyond = i >= 3;
      for (const field2* a : {&r.x, &r.y, &r.z}) {
        EXPECT_EQ(std::isnan((*a)(i, j).real()), beyond) << "theta sample " << i;
        EXPECT_EQ(std::isnan((*a)(i, j).imag()), beyond) << "theta sample " << i;
      }
    }
}

TEST(dipole_radiation_physics, caller_copy_is_kept_across_calculations) {
  const vantrel_parameters p = origin_record(3, 1, 3);
  auto calculator = quiet_calculator(p);
  const pupil_result first = far_field(*calculator, p);
  const pupil_result again = far_field(*calculator, p);
  EXPECT_EQ(first.x(1, 1), again.x(1, 1));
  const field3 zero = constant_volume(p, cplx(0, 0));
  calculator->set_dipole_field(zero, zero, zero);
  far_field(*calculator, p);
  EXPECT_EQ(first.x(1, 1), again.x(1, 1));
  EXPECT_NE(first.x(1, 1), cplx(0, 0));
}

// ---- Dipole field inputs --------------------------------------------------------------

class dipole_radiation_inputs : public testing::Test {
 protected:
  void SetUp() override {
    record = make_record(3, -0.2, 0.2, 1, 0, 1, 5, -0.2, 0.2, 3, 1, 5);
    calculator = quiet_calculator(record);
  }
  std::string save(const std::string& name) {
    testing::internal::CaptureStdout();
    calculator->save_results(dir / name);
    testing::internal::GetCapturedStdout();
    return dir / (name + "_rad_lambda_0.8/");
  }
  vantrel_parameters record;
  std::unique_ptr<dipole_radiation> calculator;
  temp_dir dir;
};

TEST_F(dipole_radiation_inputs, arrays_of_wrong_shape_are_rejected) {
  const field3 good = constant_volume(record, cplx(1, 0));
  field3 deep(3, 1, 6), flat(3, 5, 1);
  deep = cplx(1, 0);
  flat = cplx(1, 0);
  const std::string message = "^!!!! Input error: Input matrices should be of size 3 x 1 x 5\n$";
  EXPECT_EXIT(calculator->set_dipole_field(good, good, deep), testing::ExitedWithCode(255), message);
  EXPECT_EXIT(calculator->set_dipole_field(flat, good, good), testing::ExitedWithCode(255), message);
}

TEST_F(dipole_radiation_inputs, files_set_the_field_and_are_saved_back) {
  // Real values read with zero imaginary parts; one file may serve twice.
  const std::string ramp = dir / "ramp.bar", other = dir / "other.bar";
  write_file(ramp, "3 x 1 x 5\n[ 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 ]\n");
  write_file(other,
             "3 x 1 x 5\n[ (0,1) (0,2) (0,3) (0,4) (0,5) (0,6) (0,7) (0,8) (0,9) (0,10) (0,11) (0,12) "
             "(0,13) (0,14) (0,15) ]\n");
  calculator->set_dipole_field(ramp, other, ramp);
  const std::string result = save("files");
  field3 expected_x(3, 1, 5), expected_y(3, 1, 5);
  for (int n = 0; n < 15; ++n) {
    expected_x(n / 5, 0, n % 5) = cplx(n + 1, 0);
    expected_y(n / 5, 0, n % 5) = cplx(0, n + 1);
  }
  EXPECT_EQ(read_file(result + "E_dipole_x.bar"), array_text(expected_x));
  EXPECT_EQ(read_file(result + "E_dipole_y.bar"), array_text(expected_y));
  EXPECT_EQ(read_file(result + "E_dipole_z.bar"), array_text(expected_x));
}

TEST_F(dipole_radiation_inputs, array_setter_copies_the_elements) {
  field3 Ex = constant_volume(record, cplx(2, 1));
  const field3 zero = constant_volume(record, cplx(0, 0));
  calculator->set_dipole_field(Ex, zero, zero);
  Ex = cplx(5, 5);
  const std::string result = save("copied");
  EXPECT_EQ(read_file(result + "E_dipole_x.bar"), array_text(constant_volume(record, cplx(2, 1))));
}

// ---- Saving ---------------------------------------------------------------------------

TEST_F(dipole_radiation_inputs, save_before_calculation_writes_the_initial_fields) {
  testing::internal::CaptureStdout();
  calculator->save_results(dir / "run1");
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string result = dir / "run1_rad_lambda_0.8/";
  EXPECT_EQ(out, "\nSaving the results to " + result + "\nFinished!\n");
  EXPECT_EQ(list_dir(result),
            (std::vector<std::string>{"E_dipole_x.bar", "E_dipole_y.bar", "E_dipole_z.bar", "E_far_x.bar",
                                      "E_far_y.bar", "E_far_z.bar", "E_refracted_x.bar", "E_refracted_y.bar",
                                      "E_refracted_z.bar", "phi.bar", "simulation_parameters.dat",
                                      "theta.bar", "x.bar", "y.bar", "z.bar"}));
  field2 zero_pupil(3, 5);
  zero_pupil = cplx(0, 0);
  for (const char* name : {"E_far_x.bar", "E_far_y.bar", "E_far_z.bar", "E_refracted_x.bar",
                           "E_refracted_y.bar", "E_refracted_z.bar"})
    EXPECT_EQ(read_file(result + name), array_text(zero_pupil)) << name;
  EXPECT_EQ(read_file(result + "E_dipole_x.bar"), array_text(constant_volume(record, cplx(1, 0))));
  EXPECT_EQ(read_file(result + "E_dipole_z.bar"), array_text(constant_volume(record, cplx(0, 0))));
  EXPECT_EQ(read_file(result + "x.bar"), "3\n [      -0.2         0       0.2  ]");
  EXPECT_EQ(read_file(result + "y.bar"), "1\n [         0  ]");
  EXPECT_EQ(read_file(result + "phi.bar"), "5\n [         0    1.5708   3.14159   4.71239   6.28319  ]");
  EXPECT_EQ(read_file(result + "simulation_parameters.dat"),
            "0.8\n1000\n3\n1\n5\n3\n5\n-0.2\n0.2\n0\n1\n-0.2\n0.2\n0\n1\n0\n6.28319\n");
}

TEST(dipole_radiation_saving, directory_name_carries_six_digits_of_lambda) {
  struct Case {
    double lambda;
    std::string suffix;
  };
  const Case cases[] = {
      {0.123456789, "_rad_lambda_0.123457/"}, {1.0, "_rad_lambda_1/"}, {0.8, "_rad_lambda_0.8/"}};
  for (const Case& c : cases) {
    vantrel_parameters p = origin_record(1, 1, 1);
    p.lambda = c.lambda;
    auto calculator = quiet_calculator(p);
    temp_dir dir;
    testing::internal::CaptureStdout();
    calculator->save_results(dir / "res/");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "\nSaving the results to " + dir / "res/" + c.suffix + "\nFinished!\n") << c.lambda;
    EXPECT_TRUE(test_support::file_exists(dir / "res/" + c.suffix + "E_dipole_z.bar")) << c.lambda;
  }
}

TEST_F(dipole_radiation_inputs, unwritable_result_file_ends_the_run) {
  // A regular file where the result directory should be.
  write_file(dir / "blocked_rad_lambda_0.8", "");
  const std::string result = ".*/blocked_rad_lambda_0\\.8/";
  EXPECT_EXIT(
      {
        testing::internal::CaptureStdout();
        calculator->save_results(dir / "blocked");
      },
      testing::ExitedWithCode(255),
      "^directory creation error! - directory: " + result + "\nFile error: Unable to write file " + result +
          "simulation_parameters\\.dat!\n!!!! Unable to write file " + result + "x\\.bar\n$");
}

// ---- The caller's result arrays -------------------------------------------------------

namespace {

using test_support::result_arrays;

// A unit x dipole at the origin: the far field exp(i k f) / (4 pi f) times
// (1 - sx^2, -sx sy, -sx sz), and behind the lens the same factor over
// sqrt(cos t) times (cos^2 p cos t + sin^2 p, -(1 - cos t) sin p cos p, 0).
void single_dipole_fields(const vantrel_parameters& p, field2 (&far)[3], field2 (&refracted)[3]) {
  const double k = 2 * pi / p.lambda;
  const cplx c = std::exp(cplx(0, k * p.f)) / (4 * pi * p.f);
  for (int m = 0; m < 3; ++m) far[m].resize(p.Ntheta, p.Nphi), refracted[m].resize(p.Ntheta, p.Nphi);
  for (int i = 0; i < p.Ntheta; ++i)
    for (int j = 0; j < p.Nphi; ++j) {
      const double t = theta_of(p, i), f = phi_of(p, j);
      const double st = std::sin(t), ct = std::cos(t), sf = std::sin(f), cf = std::cos(f);
      far[0](i, j) = c * (1 - st * st * cf * cf), far[1](i, j) = c * (-st * st * sf * cf);
      far[2](i, j) = c * (-st * ct * cf);
      refracted[0](i, j) = c / std::sqrt(ct) * (cf * cf * ct + sf * sf);
      refracted[1](i, j) = c / std::sqrt(ct) * (-(1 - ct) * sf * cf), refracted[2](i, j) = 0;
    }
}

// The three entries that copy into the caller's arrays, and the closed form
// each one's result takes.
enum class result_entry { radiation, refraction, refracted_radiation };

void call_entry(dipole_radiation& calculator, result_entry entry, result_arrays<2>& a) {
  if (entry == result_entry::radiation) calculator.calculate_radiation(a.x, a.y, a.z);
  if (entry == result_entry::refraction) calculator.calculate_refraction(a.x, a.y, a.z);
  if (entry == result_entry::refracted_radiation) calculator.calculate_refracted_radiation(a.x, a.y, a.z);
}

const struct {
  const char* name;
  result_entry entry;
} result_entries[] = {{"calculate_radiation", result_entry::radiation},
                      {"calculate_refraction", result_entry::refraction},
                      {"calculate_refracted_radiation", result_entry::refracted_radiation}};

}  // namespace

class dipole_radiation_result_arrays : public testing::Test {
 protected:
  void SetUp() override { calculator = quiet_calculator(record); }
  const vantrel_parameters record = origin_record(5, 1.2, 7);
  const blitz::TinyVector<int, 2> extents{5, 7};
  std::unique_ptr<dipole_radiation> calculator;
};

// An empty array is sized to the sphere's theta x phi grid and receives the
// entry's field: the single dipole's closed forms, to rounding.
TEST_F(dipole_radiation_result_arrays, empty_arrays_are_sized_to_the_sphere_grid_and_filled) {
  field2 far[3], refracted[3];
  single_dipole_fields(record, far, refracted);
  const double scale = std::abs(refracted[0](0, 0));
  for (const auto& e : result_entries)
    for (result_arrays<2> a : test_support::arrays_with_empty_ones(extents)) {
      // calculate_refraction refracts the far field that stands: that of an
      // earlier calculate_radiation.
      testing::internal::CaptureStdout();
      if (e.entry == result_entry::refraction) calculator->calculate_radiation();
      call_entry(*calculator, e.entry, a);
      testing::internal::GetCapturedStdout();
      const field2* expected = e.entry == result_entry::radiation ? far : refracted;
      const field2* got[3] = {&a.x, &a.y, &a.z};
      for (int m = 0; m < 3; ++m) {
        ASSERT_TRUE(blitz::all(got[m]->shape() == extents)) << e.name << ", " << a.label << ": " << m;
        EXPECT_LT(blitz::max(blitz::abs(*got[m] - expected[m])), 1e-11 * scale)
            << e.name << ", " << a.label << ": component " << m;
      }
    }
}

// An array of any other extents ends the run before the calculation.
TEST_F(dipole_radiation_result_arrays, arrays_of_other_extents_end_the_run) {
  for (const auto& e : result_entries)
    for (result_arrays<2> a : test_support::arrays_of_wrong_extents(extents))
      EXPECT_EXIT(call_entry(*calculator, e.entry, a), testing::ExitedWithCode(255),
                  "^!!!! Input error: Result matrices should be of size 5 x 7 or empty\n$")
          << e.name << ", " << a.label;
}
