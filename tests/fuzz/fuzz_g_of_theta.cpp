// g_of_theta files: the table reader on any text, then interpolation at every
// table angle, between neighbouring rows and outside the table. A count of
// numbers that is not a multiple of 3 is refused; a stream that cannot seek
// (a pipe's) gives the same table; an angle is served exactly when table
// angles lie on both sides of it or equal it; interpolate_data, given only
// such angles, returns the same values.
#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <sstream>
#include <vector>

#include "fuzz_support.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/interpolation.hpp"
#include "tests/unseekable_stream.hpp"

using namespace vantrel_internal;

using fuzz_support::memory_file;
using fuzz_support::require;

namespace {

// What a table can serve: an angle equal to one of its angles, or with table
// angles below and above it.
bool served(const g_of_theta_table& table, double t) {
  bool below = false, above = false;
  for (int m = 0; m < table.angle.extent(0); ++m) {
    if (table.angle(m) == t) return true;
    below = below || table.angle(m) < t;
    above = above || table.angle(m) > t;
  }
  return below && above;
}

std::vector<double> probe_angles(const g_of_theta_table& table) {
  std::vector<double> angles;
  const int n = table.angle.extent(0);
  for (int m = 0; m < n; ++m) {
    angles.push_back(table.angle(m));
    if (m + 1 < n) angles.push_back(0.5 * table.angle(m) + 0.5 * table.angle(m + 1));
    angles.push_back(std::nextafter(table.angle(m), -std::numeric_limits<double>::infinity()));
  }
  angles.push_back(0.0);
  angles.push_back(std::numeric_limits<double>::quiet_NaN());
  return angles;
}

bool same_column(const blitz::Array<double, 1>& a, const blitz::Array<double, 1>& b) {
  if (a.extent(0) != b.extent(0)) return false;
  for (int m = 0; m < a.extent(0); ++m)
    if (a(m) != b(m)) return false;
  return true;
}

bool same_table(const g_of_theta_table& a, const g_of_theta_table& b) {
  return same_column(a.angle, b.angle) && same_column(a.amplitude, b.amplitude) &&
         same_column(a.phase, b.phase);
}

bool same_number(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }
bool same_value(std::complex<double> a, std::complex<double> b) {
  return same_number(a.real(), b.real()) && same_number(a.imag(), b.imag());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory_file file("g_of_theta");
  const std::string text = fuzz_support::as_text(data, size);

  std::istringstream counting(text);
  const int count = count_numbers(counting);
  std::istringstream in(text);
  g_of_theta_table table;
  const g_table_status status = read_g_of_theta_table(in, table);
  require((status == g_table_status::ok) == (count % 3 == 0),
          "a table is refused exactly when not of 3 columns");
  if (status != g_table_status::ok) return 0;
  require(table.angle.extent(0) == count / 3 && table.amplitude.extent(0) == count / 3 &&
              table.phase.extent(0) == count / 3,
          "one row per three numbers");
  test_support::unseekable_stream pipe_like(text);
  g_of_theta_table piped;
  require(read_g_of_theta_table(pipe_like, piped) == g_table_status::ok && same_table(piped, table),
          "a stream that cannot seek gives the same table");

  std::vector<double> inside;
  for (double t : probe_angles(table)) {
    double amplitude = 0, phase = 0;
    const bool found = interpolate_g_of_theta(table, t, amplitude, phase);
    require(found == served(table, t), "an angle is served exactly when the table covers it");
    if (found) inside.push_back(t);
  }

  file.assign(data, size);
  blitz::Array<double, 1> angles(static_cast<int>(inside.size()));
  std::copy(inside.begin(), inside.end(), angles.begin());
  blitz::Array<std::complex<double>, 1> result(angles.extent(0));
  interpolate_data(file.path(), angles, result);
  for (int k = 0; k < angles.extent(0); ++k) {
    double amplitude = 0, phase = 0;
    interpolate_g_of_theta(table, angles(k), amplitude, phase);
    require(same_value(result(k), amplitude * std::exp(std::complex<double>(0, 1) * phase)),
            "interpolate_data gives the table's values");
  }
  return 0;
}
