// The memory counts of the calculators against what they allocate, every
// operator new and delete of this test counted: what a calculator keeps must
// be its count (so that a member that grows, or goes, without its count fails
// here), and what an operation takes beyond that must stay within the count
// of its work, on records where the focal grid, the pupil or a thread's
// scratch dominates and on the programs' large record.
#include <gtest/gtest.h>
#include <omp.h>

#include <complex>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "counting_allocator.hpp"
#include "focus/array_file.hpp"
#include "focus/vantrel.hpp"
#include "program_runner.hpp"
#include "radiation/dipole_radiation.hpp"

using namespace vantrel_internal;

using namespace test_support;

namespace {

using cplx = std::complex<double>;

const double mib = 1 << 20;
// Beside its arrays a calculator holds its streams, the text of its
// parameter block and the array library's block records.
const double small_allocations = 64 << 10;

vantrel_parameters record_of(int nx, int ny, int nz, int n_theta, int n_phi) {
  vantrel_parameters p;
  p.set_default();
  p.Nx = nx, p.Ny = ny, p.Nz = nz;
  p.Ntheta = n_theta, p.Nphi = n_phi;
  return p;
}

struct record_case {
  const char* name;  // of the test
  vantrel_parameters record;
};

void PrintTo(const record_case& r, std::ostream* out) { *out << r.name; }

const std::vector<record_case> records = {
    {"focal_grid_61x61x121_pupil_101x201", record_of(61, 61, 121, 101, 201)},
    {"focal_grid_81x81x81_pupil_3x5", record_of(81, 81, 81, 3, 5)},
    {"focal_grid_7x7x7_pupil_201x401", record_of(7, 7, 7, 201, 401)},
    {"focal_grid_21x21x21_pupil_513x515", record_of(21, 21, 21, 513, 515)},
    // Large scratch for every thread: rows of rings, of z samples, of azimuths.
    {"focal_grid_33x33x17_pupil_3001x5", record_of(33, 33, 17, 3001, 5)},
    {"focal_grid_17x17x3001_pupil_11x11", record_of(17, 17, 3001, 11, 11)},
    {"focal_grid_17x17x17_pupil_5x50001", record_of(17, 17, 17, 5, 50001)},
    {"focal_grid_1x1x200001_pupil_5x5", record_of(1, 1, 200001, 5, 5)},
};

allocation_totals operator-(allocation_totals a, const allocation_totals& b) {
  a.requested -= b.requested;
  a.resident -= b.resident;
  a.mapped -= b.mapped;
  a.large_blocks -= b.large_blocks;
  return a;
}

std::string in_mib(double bytes) { return std::to_string(bytes / mib) + " MiB"; }

// What an operation takes beyond what the calculator held before it and
// keeps after it: the most it held at once, less what stays.
allocation_totals working(const std::function<void()>& operation) {
  reset_peak_allocations();
  operation();
  return peak_allocations() - live_allocations();
}

void expect_within(const allocation_totals& taken, const memory_count& counted) {
  EXPECT_LE(taken.resident, counted.resident + small_allocations)
      << "took " << in_mib(taken.resident) << ", counted " << in_mib(counted.resident);
  EXPECT_LE(taken.mapped, counted.mapped + small_allocations)
      << "mapped " << in_mib(taken.mapped) << ", counted " << in_mib(counted.mapped);
}

void expect_kept(const allocation_totals& kept, const memory_count& counted) {
  EXPECT_NEAR(kept.requested, counted.bytes, small_allocations)
      << "keeps " << in_mib(kept.requested) << ", counted " << in_mib(counted.bytes);
  EXPECT_NEAR(kept.resident, counted.resident, small_allocations);
  EXPECT_NEAR(kept.mapped, counted.mapped, small_allocations);
}

// The calculator made, its construction's work measured beside it.
template <typename Calculator>
std::unique_ptr<Calculator> made_quietly(const vantrel_parameters& p, allocation_totals& construction) {
  std::unique_ptr<Calculator> calculator;
  testing::internal::CaptureStdout();
  construction = working([&] { calculator = std::make_unique<Calculator>(p); });
  testing::internal::GetCapturedStdout();
  return calculator;
}

}  // namespace

namespace {

// Makes a calculator of the record, runs its operations in turn and holds
// what it keeps and what each step takes against its counts.
template <typename Calculator>
void expect_counted(const vantrel_parameters& p,
                    const std::vector<std::function<void(Calculator&)>>& operations) {
  const int threads = omp_get_max_threads();
  const memory_count work = Calculator::working_bytes(p, threads);
  const allocation_totals before = live_allocations();
  allocation_totals construction;
  std::unique_ptr<Calculator> calculator = made_quietly<Calculator>(p, construction);
  expect_within(construction, work);
  for (const auto& operation : operations) {
    testing::internal::CaptureStdout();
    const allocation_totals taken = working([&] { operation(*calculator); });
    testing::internal::GetCapturedStdout();
    expect_within(taken, work);
  }
  expect_kept(live_allocations() - before, Calculator::kept_bytes(p));
}

// One test of each calculator for every record.
class RecordMemory : public testing::TestWithParam<record_case> {};

}  // namespace

TEST_P(RecordMemory, FocalFieldCalculatorKeepsAndTakesWhatItCounts) {
  expect_counted<vantrel>(GetParam().record, {[](vantrel& c) { c.calculate_focus(); }});
}

TEST_P(RecordMemory, DipoleRadiationCalculatorKeepsAndTakesWhatItCounts) {
  expect_counted<dipole_radiation>(GetParam().record,
                                   {[](dipole_radiation& c) { c.calculate_radiation(); },
                                    [](dipole_radiation& c) { c.calculate_refraction(); }});
}

INSTANTIATE_TEST_SUITE_P(CalculatorMemory, RecordMemory, testing::ValuesIn(records),
                         [](const testing::TestParamInfo<record_case>& param) { return param.param.name; });

TEST(CalculatorMemory, FocalFieldCalculatorCountsItsAngularWeights) {
  const vantrel_parameters p = record_of(3, 3, 3, 20001, 3);
  temp_dir dir;
  write_file(dir / "g.txt", "0 1 0\n1.1 0.5 0\n");
  allocation_totals construction;
  std::unique_ptr<vantrel> calculator = made_quietly<vantrel>(p, construction);
  testing::internal::CaptureStdout();
  const allocation_totals weights = working([&] { calculator->set_angular_weights(dir / "g.txt"); });
  testing::internal::GetCapturedStdout();
  expect_within(weights, vantrel::working_bytes(p, omp_get_max_threads()));
}

// The field files' text is the reader's own (not counted here); the three
// components read before they are copied in are.
TEST(CalculatorMemory, CalculatorsCountTheFieldsTheyReadFromFiles) {
  temp_dir dir;
  const vantrel_parameters p = record_of(41, 41, 41, 101, 201);
  {
    allocation_totals construction;
    std::unique_ptr<dipole_radiation> calculator = made_quietly<dipole_radiation>(p, construction);
    blitz::Array<cplx, 3> field(p.Nx, p.Ny, p.Nz);
    field = cplx(1, 2);
    for (const char* c : {"x", "y", "z"}) {
      std::ofstream out(dir / (std::string("E_") + c + ".bar"));
      write_array(out, field);
    }
    const allocation_totals reading =
        working([&] { calculator->set_dipole_field(dir / "E_x.bar", dir / "E_y.bar", dir / "E_z.bar"); });
    expect_within(reading, dipole_radiation::field_file_bytes(p));
    EXPECT_GE(reading.requested, 3 * 16.0 * p.Nx * p.Ny * p.Nz);
  }
  {
    allocation_totals construction;
    std::unique_ptr<vantrel> calculator = made_quietly<vantrel>(p, construction);
    blitz::Array<cplx, 2> field(p.Ntheta, p.Nphi);
    field = cplx(1, 2);
    for (const char* c : {"x", "y", "z"}) {
      std::ofstream out(dir / (std::string("P_") + c + ".bar"));
      write_array(out, field);
    }
    const allocation_totals reading =
        working([&] { calculator->set_incident_field(dir / "P_x.bar", dir / "P_y.bar", dir / "P_z.bar"); });
    expect_within(reading, vantrel::field_file_bytes(p));
    EXPECT_GE(reading.requested, 3 * 16.0 * p.Ntheta * p.Nphi);
  }
}
