#include "numerics/interpolation.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <numeric>
#include <vector>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"

namespace {

vantrel_internal::g_of_theta_table read_g_table(const std::string& filename) {
  std::ifstream in(filename);
  if (!in.is_open()) file_read_error(filename);
  vantrel_internal::g_of_theta_table table;
  if (vantrel_internal::read_g_of_theta_table(in, table) != vantrel_internal::g_table_status::ok) {
    std::cerr
        << "File error! " << filename
        << "should contain three columns of data corresponding to theta, amplitude and phase of G(theta) "
           "respectively! Exiting!";
    std::exit(-1);
  }
  return table;
}

[[noreturn]] void range_error(const std::string& filename, double t, const blitz::Array<double, 1>& angles) {
  std::cerr << "Data error! The range of input data in " << filename
            << " is not sufficient for interpolation!\n"
            << t << " is not within the limits of the input ";
  write_array(std::cerr, angles);
  std::cerr << "Exiting!\n";
  std::exit(-1);
}

}  // namespace

vantrel_internal::g_table_status vantrel_internal::read_g_of_theta_table(std::istream& in,
                                                                         g_of_theta_table& table) {
  // One pass: the numbers are both counted and kept, so the stream is never
  // rewound (a pipe or FIFO cannot be).
  const std::vector<double> numbers = read_number_sequence(in);
  if (numbers.size() % 3 != 0) return g_table_status::not_three_columns;
  const int n = static_cast<int>(numbers.size() / 3);
  // A stable sort: a table already in ascending order keeps its order, and
  // rows of equal angle keep their file order. The stream reads no text as
  // nan, so every angle compares.
  std::vector<size_t> rows(static_cast<size_t>(n));
  std::iota(rows.begin(), rows.end(), size_t{0});
  std::stable_sort(rows.begin(), rows.end(),
                   [&numbers](size_t a, size_t b) { return numbers[3 * a] < numbers[3 * b]; });
  blitz::Array<double, 1> angle(n), amplitude(n), phase(n);
  for (int m = 0; m < n; ++m) {
    const size_t first = 3 * rows[m];
    angle(m) = numbers[first];
    amplitude(m) = numbers[first + 1];
    phase(m) = numbers[first + 2];
  }
  // reference, not assignment: blitz assigns element by element into the old extents.
  table.angle.reference(angle);
  table.amplitude.reference(amplitude);
  table.phase.reference(phase);
  return g_table_status::ok;
}

// On the line through the strict neighbours hi (first row above t) and lo
// (last row below t) when both exist, so an interior tabulated angle is not
// returned as tabulated; otherwise the first row whose angle equals t, which
// serves the two ends of the table.
bool vantrel_internal::interpolate_g_of_theta(const g_of_theta_table& table, double t, double& amplitude,
                                              double& phase) {
  const int n = table.angle.extent(0);
  int hi = -1;
  int lo = -1;
  int hit = -1;
  for (int m = 0; m < n; ++m) {
    const double angle = table.angle(m);
    if (angle > t && hi < 0) hi = m;
    if (angle < t) lo = m;
    if (angle == t && hit < 0) hit = m;
  }
  if (hi >= 0 && lo >= 0) {
    const double run = t - table.angle(hi);
    const double span = table.angle(lo) - table.angle(hi);
    amplitude = table.amplitude(hi) + (run * (table.amplitude(lo) - table.amplitude(hi))) / span;
    phase = table.phase(hi) + (run * (table.phase(lo) - table.phase(hi))) / span;
    return true;
  }
  if (hit >= 0) {
    amplitude = table.amplitude(hit);
    phase = table.phase(hit);
    return true;
  }
  return false;
}

void interpolate_data(std::string filename, blitz::Array<double, 1> angles,
                      blitz::Array<std::complex<double>, 1>& result) {
  const vantrel_internal::g_of_theta_table table = read_g_table(filename);
  const int count = angles.extent(0);
  // Every angle is interpolated before the result is touched, so a failure
  // leaves the caller's array as it was.
  blitz::Array<double, 1> amplitude(count);
  blitz::Array<double, 1> phase(count);
  for (int k = 0; k < count; ++k) {
    if (!vantrel_internal::interpolate_g_of_theta(table, angles(k), amplitude(k), phase(k)))
      range_error(filename, angles(k), table.angle);
  }
  const std::complex<double> I(0.0, 1.0);
  for (int k = 0; k < count; ++k) result(k) = amplitude(k) * std::exp(I * phase(k));
}
