// G(theta) from a g_of_theta file (rows of angle, amplitude, phase), its rows
// taken in ascending angle order, interpolated linearly at the requested angles.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <iosfwd>
#include <string>

// Fills `result` (already sized like `angles`) with amplitude * exp(i phase)
// at each angle, or ends the process with status -1 and a message; an angle
// outside the table is reported with the table's angles in ascending order.
void interpolate_data(std::string filename, blitz::Array<double, 1> angles,
                      blitz::Array<std::complex<double>, 1>& result);

namespace vantrel_internal {

// The g_of_theta table: row m holds angle(m), amplitude(m), phase(m), the rows
// in ascending angle order, rows of equal angle in file order.
struct g_of_theta_table {
  blitz::Array<double, 1> angle;
  blitz::Array<double, 1> amplitude;
  blitz::Array<double, 1> phase;
};

// Outcome of reading a g_of_theta table.
enum class g_table_status {
  ok,
  not_three_columns,  // the count of numbers is not a multiple of 3
};

// Reads the table in one pass from the stream's position, so a pipe or FIFO
// reads as a file does; reading stops at the first text that is not a number.
// The rows are then put in ascending angle order (a stable sort).
// The table is only changed when the status is ok.
g_table_status read_g_of_theta_table(std::istream& in, g_of_theta_table& table);

// Amplitude and phase of G at angle t; false, with both left as they were,
// when t lies outside the table's angles (or is NaN).
bool interpolate_g_of_theta(const g_of_theta_table& table, double t, double& amplitude, double& phase);

}  // namespace vantrel_internal
