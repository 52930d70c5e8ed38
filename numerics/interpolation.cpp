#include "numerics/interpolation.hpp"

#include <cstdlib>
#include <fstream>
#include <iostream>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"

namespace {

// The g_of_theta table: row m holds angle(m), amplitude(m), phase(m).
struct g_table {
  blitz::Array<double, 1> angle;
  blitz::Array<double, 1> amplitude;
  blitz::Array<double, 1> phase;
};

g_table read_g_table(const std::string& filename) {
  std::ifstream in(filename);
  if (!in.is_open()) file_read_error(filename);
  const int count = count_numbers(in);
  if (count % 3 != 0) {
    std::cerr << "File error! " << filename
              << "should contain three columns of data corresponding to theta, amplitude and phase of G(theta) "
                 "respectively! Exiting!";
    std::exit(-1);
  }
  const int n = count / 3;
  g_table table{blitz::Array<double, 1>(n), blitz::Array<double, 1>(n), blitz::Array<double, 1>(n)};
  in.clear();
  in.seekg(0);
  for (int m = 0; m < n; ++m) in >> table.angle(m) >> table.amplitude(m) >> table.phase(m);
  return table;
}

[[noreturn]] void range_error(const std::string& filename, double t, const blitz::Array<double, 1>& angles) {
  std::cerr << "Data error! The range of input data in " << filename << " is not sufficient for interpolation!\n"
            << t << " is not within the limits of the input ";
  write_array(std::cerr, angles);
  std::cerr << "Exiting!\n";
  std::exit(-1);
}

// Amplitude and phase at angle t: on the line through the strict neighbours
// hi (first row above t) and lo (last row below t) when both exist, so an
// interior tabulated angle is not returned as tabulated; otherwise the first
// row whose angle equals t, which serves the two ends of the table.
void interpolate_at(const g_table& table, const std::string& filename, double t, double& amplitude,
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
  } else if (hit >= 0) {
    amplitude = table.amplitude(hit);
    phase = table.phase(hit);
  } else {
    range_error(filename, t, table.angle);
  }
}

}  // namespace

void interpolate_data(std::string filename, blitz::Array<double, 1> angles,
                      blitz::Array<std::complex<double>, 1>& result) {
  const g_table table = read_g_table(filename);
  const int count = angles.extent(0);
  // Every angle is interpolated before the result is touched, so a failure
  // leaves the caller's array as it was.
  blitz::Array<double, 1> amplitude(count);
  blitz::Array<double, 1> phase(count);
  for (int k = 0; k < count; ++k) interpolate_at(table, filename, angles(k), amplitude(k), phase(k));
  const std::complex<double> I(0.0, 1.0);
  for (int k = 0; k < count; ++k) result(k) = amplitude(k) * std::exp(I * phase(k));
}
