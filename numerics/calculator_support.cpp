/*
 * Shared helpers for the calculators: they sample grids and Simpson steps, write fatal or plain
 * messages, report progress across threads, write result directories, read array files with shape
 * checks, build the lens polarisation matrices and prepare the pieces of the focal integrand.
 * Callers pass in their own stringstreams and file streams, and each helper resets a stream before
 * composing in it, so earlier text never leaks into a message. Every fatal path ends the process
 * through std::exit. Array files are always read in the same order: open, read the extents line,
 * compare it, read the values, close, and only then turn the status into a message.
 */
#include "numerics/calculator_support.hpp"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/result_file.hpp"

// ---- Grids ----------------------------------------------------------------

double grid_step(int n, double lo, double hi) {
  // One sample gives step 0 rather than dividing by n - 1 = 0. For example, n = 5 from 0 to 2
  // gives 0.5.
  if (n == 1) return 0.0;
  return (hi - lo) / static_cast<double>(n - 1);
}

// Each sample is lo plus i times step, not a running sum, so rounding does not pile up along the
// axis. For example, lo = -1, step 0.5, n = 5 gives -1, -0.5, 0, 0.5, 1; the last sample meets hi
// only up to rounding.
void sample_axis(blitz::Array<double, 1>& axis, int n, double lo, double step) {
  axis.resize(n);
  for (int i = 0; i < n; ++i) axis(i) = lo + static_cast<double>(i) * step;
}

// The row count comes from the values. A 3-sample values array with columns = 4 gives a 3 x 4 grid
// in which each row is constant.
void spread_over_rows(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int columns) {
  const int rows = values.extent(0);
  grid.resize(rows, columns);
  for (int i = 0; i < rows; ++i) grid(i, blitz::Range::all()) = values(i);
}

// This mirrors spread_over_rows with the roles swapped: the column count comes from values and the
// row count is given.
void spread_over_columns(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int rows) {
  const int columns = values.extent(0);
  grid.resize(rows, columns);
  for (int j = 0; j < columns; ++j) grid(blitz::Range::all(), j) = values(j);
}

// A nonzero step passes through unchanged, so 0.1 stays 0.1.
double simpson_step(double step) { return step == 0.0 ? 3.0 : step; }

// ---- Messages -------------------------------------------------------------

void reset_stream(std::stringstream& stream) {
  // str("") drops the old text, and clear() then resets any fail or eof bits so that later
  // insertions are not ignored.
  stream.str("");
  stream.clear();
}

void print_output(const std::string& text) { std::cout << text; }

// std::exit does not unwind the stack, so destructors of local objects in the callers never run.
// The status -1 is what the shell receives, reduced to its low byte where the platform does so.
void print_fatal_error(const std::string& text) {
  std::cerr << "!!!! " << text;
  std::exit(-1);
}

// err_stream is reset first so that text left from an earlier message cannot come before this one.
void fatal_write_error(std::stringstream& err_stream, const std::string& path) {
  reset_stream(err_stream);
  err_stream << "Unable to write file " << path << "\n";
  print_fatal_error(err_stream.str());
}

void fatal_input_error(std::stringstream& err_stream) {
  reset_stream(err_stream);
  err_stream << "Input error: Check your parameter input!\n";
  print_fatal_error(err_stream.str());
}

std::tuple<double, double, double, double, double> record_steps(const vantrel_parameters& p) {
  return {grid_step(p.Nx, p.xmin, p.xmax), grid_step(p.Ny, p.ymin, p.ymax), grid_step(p.Nz, p.zmin, p.zmax),
          grid_step(p.Ntheta, p.theta_min, p.theta_max), grid_step(p.Nphi, p.phi_min, p.phi_max)};
}

// out_stream is shared and will be overwritten by later messages, but the returned string is a
// separate copy that keeps this block.
std::string parameter_block(std::stringstream& out_stream, const vantrel_parameters& p, double Dx, double Dy,
                            double Dz, double Dtheta, double Dphi) {
  reset_stream(out_stream);
  write_parameter_block(out_stream, p, Dx, Dy, Dz, Dtheta, Dphi);
  out_stream << " rad\n\n";
  return out_stream.str();
}

void write_parameter_block(std::ostream& out, const vantrel_parameters& p, double Dx, double Dy, double Dz,
                           double Dtheta, double Dphi) {
  out << "Input parameters:\n******************\nlambda       = " << p.lambda
      << " \xB5m\nfocal length = " << p.f << " \xB5m\nNx     = " << p.Nx << "\txmin      = " << p.xmin
      << " \xB5m\txmax      = " << p.xmax << " \xB5m\tDx     = " << Dx << " \xB5m\nNy     = " << p.Ny
      << "\tymin      = " << p.ymin << " \xB5m\tymax      = " << p.ymax << " \xB5m\tDy     = " << Dy
      << " \xB5m\nNz     = " << p.Nz << "\tzmin      = " << p.zmin << " \xB5m\tzmax      = " << p.zmax
      << " \xB5m\tDz     = " << Dz << " \xB5m\nNtheta = " << p.Ntheta << "\ttheta_min = " << p.theta_min
      << " rad\ttheta_max = " << p.theta_max << " rad\tDtheta = " << Dtheta << " rad\nNphi   = " << p.Nphi
      << "\tphi_min   = " << p.phi_min << " rad\tphi_max   = " << p.phi_max << " rad\tDphi   = " << Dphi;
}

// ---- Progress -------------------------------------------------------------

void report_progress(long long done_plus_one, long long total) {
  // Passing done_plus_one makes the first step show above 0%. For 4 steps of 10 points, the totals
  // are 40 and the steps print round(2.5) = 3, round(27.5) = 28, round(52.5) = 53 and round(77.5)
  // = 78, since std::round rounds halves away from zero.
  std::cout << std::round((static_cast<double>(done_plus_one) * 100.0) / static_cast<double>(total)) << "%\t"
            << std::flush;
}

void report_done() { std::cout << "Done\n" << std::flush; }

// printed_ only grows, so steps already printed are skipped and a step reached twice prints
// nothing new. The cap at steps_ keeps a step past the end from printing beyond 100%.
void step_progress::print_up_to(long long step) {
  for (; printed_ <= step && printed_ < steps_; ++printed_)
    report_progress(printed_ * points_per_step_ + 1, steps_ * points_per_step_);
}

// A disabled report returns before the lock. The critical section is named step_progress, the same
// name used in finish, so reach and finish take the same lock and never touch printed_ at the same
// time.
void step_progress::reach(long long step) {
  if (!enabled_) return;
#pragma omp critical(step_progress)
  print_up_to(step);
}

// Only the print_up_to call is inside the critical section; report_done runs after it, outside the
// lock.
void step_progress::finish() {
  if (!enabled_) return;
#pragma omp critical(step_progress)
  print_up_to(steps_ - 1);
  report_done();
}

// ---- Result directories -----------------------------------------------------

std::string begin_result_directory(std::stringstream& dir_stream, std::stringstream& out_stream,
                                   const std::string& name, const std::string& suffix, double lambda) {
  // lambda goes through the stream's default formatting, six significant digits, so lambda 0.532
  // with suffix "_focus_lambda_" gives "name_focus_lambda_0.532/".
  reset_stream(dir_stream);
  dir_stream << name << suffix << lambda << "/";
  const std::string dir = dir_stream.str();
  my_mkdir(dir);
  reset_stream(out_stream);
  out_stream << "\nSaving the results to " << dir << "\n";
  print_output(out_stream.str());
  return dir;
}

// params arrives by value, so save runs on this copy and never on the caller's record.
void save_parameter_copy(std::stringstream& file_stream, const std::string& dir, const std::string& file_name,
                         vantrel_parameters params) {
  reset_stream(file_stream);
  file_stream << dir << file_name;
  params.save(file_stream.str());
}

namespace {

// Writes the array file <dir><file_name> whole or not at all; any failure on
// the way (opening, a full device, closing) is fatal.
template <typename Array>
void write_one_array_file(std::ofstream& outfile, std::stringstream& file_stream,
                          std::stringstream& err_stream, const std::string& dir, const std::string& file_name,
                          const Array& a) {
  // The path is composed in the shared file_stream. A false return from write_result_file, which
  // receives a writer that streams the array, goes straight to the fatal write message.
  reset_stream(file_stream);
  file_stream << dir << file_name;
  const std::string path = file_stream.str();
  if (!write_result_file(outfile, path, [&a](std::ostream& out) { write_array(out, a); }))
    fatal_write_error(err_stream, path);
}

// The rank is compared first, so a 3-D extents line against a 2-D expectation is rejected before
// any index past the line's rank is read. For example, a line holding 4 and 6 checked against
// expected (4, 5) fails at the second extent.
template <int N>
bool has_extents(const std::vector<long long>& extents, const blitz::TinyVector<int, N>& expected) {
  if (extents.size() != N) return false;
  for (int d = 0; d < N; ++d)
    if (extents[static_cast<std::size_t>(d)] != expected(d)) return false;
  return true;
}

template <int N>
[[noreturn]] void fatal_dimensions_error(std::stringstream& err_stream, const std::string& name,
                                         const blitz::TinyVector<int, N>& expected,
                                         mismatch_wording wording) {
  reset_stream(err_stream);
  err_stream << "Dimensions of data in file " << name << " do not match";
  // With naming_extents and expected (4, 5), the message reads "Dimensions of data in file w.txt
  // do not match with 4 x 5!".
  if (wording == mismatch_wording::naming_extents) {
    err_stream << " with " << expected(0);
    for (int d = 1; d < N; ++d) err_stream << " x " << expected(d);
  }
  err_stream << "!\n";
  print_fatal_error(err_stream.str());
}

// The programs' memory message: the array read does not fit in memory.
[[noreturn]] void fatal_memory_error() {
  // This writes to standard error directly instead of through print_fatal_error, so there is no
  // "!!!! " prefix, but the exit status is the same -1.
  std::cerr << "Input error: Not enough memory for the arrays of this parameter record!\n";
  std::exit(-1);
}

void close_input_file(std::ifstream& infile) {
  // close can set failbit, so the clear that follows lets the one shared infile be opened again
  // for the next file.
  infile.close();
  infile.clear();
}

// The extents line is judged before any value is read: a well-formed array
// of another shape gets the dimensions message, whatever its values.
template <int N>
void read_one_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                         blitz::Array<std::complex<double>, N>& into,
                         const blitz::TinyVector<int, N>& expected, mismatch_wording wording) {
  open_input_file(infile, err_stream, name);
  std::vector<long long> extents;
  // Extents are compared only when the line itself was read well. A line that cannot be read as
  // extents is left to the malformed message further down.
  array_read_status status = read_array_extents(infile, extents);
  if (status == array_read_status::ok && !has_extents(extents, expected)) {
    // The file is closed before the fatal dimensions exit, just as it is on every other path.
    close_input_file(infile);
    fatal_dimensions_error(err_stream, name, expected, wording);
  }
  if (status == array_read_status::ok) status = read_array_values(infile, expected, into);
  // The stream is closed on every remaining path before any status is judged.
  close_input_file(infile);
  // out_of_memory is checked before the general failure test so that it gets its own message; any
  // other status that is not ok becomes the short-or-malformed message.
  if (status == array_read_status::out_of_memory) fatal_memory_error();
  if (status != array_read_status::ok) fatal_malformed_data_error(err_stream, name);
}

}  // namespace

// The three overloads only fix the array type for the shared template, one each for the 1-D real,
// 2-D complex and 3-D complex arrays that are written.
void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name, const blitz::Array<double, 1>& a) {
  write_one_array_file(outfile, file_stream, err_stream, dir, file_name, a);
}

void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name,
                     const blitz::Array<std::complex<double>, 2>& a) {
  write_one_array_file(outfile, file_stream, err_stream, dir, file_name, a);
}

void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name,
                     const blitz::Array<std::complex<double>, 3>& a) {
  write_one_array_file(outfile, file_stream, err_stream, dir, file_name, a);
}

void finish_result_directory() { std::cout << "Finished!\n"; }

// ---- Reading input arrays -----------------------------------------------------

void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 2>& into, int rows, int columns,
                     mismatch_wording wording) {
  // The expected extents are built in (rows, columns) order, the same order has_extents compares
  // against the file's extents line.
  read_one_array_file<2>(infile, err_stream, name, into, blitz::TinyVector<int, 2>(rows, columns), wording);
}

void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 3>& into, int n1, int n2, int n3) {
  read_one_array_file<3>(infile, err_stream, name, into, blitz::TinyVector<int, 3>(n1, n2, n3),
                         mismatch_wording::plain);
}

void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 2> (&into)[3], int rows, int columns) {
  // Components are read in the fixed order x, y, z through the one infile. This relies on
  // close_input_file clearing the stream between files.
  for (int c = 0; c < 3; ++c) read_array_file(infile, err_stream, names[c], into[c], rows, columns);
}

void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 3> (&into)[3], int n1, int n2, int n3) {
  for (int c = 0; c < 3; ++c) read_array_file(infile, err_stream, names[c], into[c], n1, n2, n3);
}

// ---- Field setters from arrays ------------------------------------------------

namespace {

// No rank test is needed here, because the array type already fixes the rank to N.
template <int N>
bool has_extents(const blitz::Array<std::complex<double>, N>& a, const blitz::TinyVector<int, N>& extents) {
  for (int d = 0; d < N; ++d)
    if (a.extent(d) != extents(d)) return false;
  return true;
}

template <int N>
void require_field_shape(std::stringstream& err_stream, const blitz::Array<std::complex<double>, N>& a_x,
                         const blitz::Array<std::complex<double>, N>& a_y,
                         const blitz::Array<std::complex<double>, N>& a_z,
                         const blitz::TinyVector<int, N>& extents) {
  // If any one of the three components differs, the message names the expected shape, for example
  // "Input error: Input matrices should be of size 64 x 128".
  if (has_extents(a_x, extents) && has_extents(a_y, extents) && has_extents(a_z, extents)) return;
  reset_stream(err_stream);
  err_stream << "Input error: Input matrices should be of size " << extents(0);
  for (int d = 1; d < N; ++d) err_stream << " x " << extents(d);
  err_stream << "\n";
  print_fatal_error(err_stream.str());
}

}  // namespace

void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& a_x,
                           const blitz::Array<std::complex<double>, 2>& a_y,
                           const blitz::Array<std::complex<double>, 2>& a_z, int rows, int columns) {
  require_field_shape<2>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 2>(rows, columns));
}

void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& a_x,
                           const blitz::Array<std::complex<double>, 3>& a_y,
                           const blitz::Array<std::complex<double>, 3>& a_z, int n1, int n2, int n3) {
  require_field_shape<3>(err_stream, a_x, a_y, a_z, blitz::TinyVector<int, 3>(n1, n2, n3));
}

// ---- Lens polarisation ------------------------------------------------------

polarisation_matrix collecting_lens_matrix(double theta, double phi) {
  // The sines and cosines are computed once and shared by all nine entries.
  const double ct = std::cos(theta);
  const double st = std::sin(theta);
  const double cp = std::cos(phi);
  const double sp = std::sin(phi);
  // The x-y block is symmetric, so one value fills both m[0][1] and m[1][0].
  const double off_diagonal = ((-(1 - ct)) * sp) * cp;
  polarisation_matrix r{};
  // At theta = 0 every entry reduces to the identity, since ct = 1 and st = 0. At phi = 0 the
  // matrix becomes a rotation in the x-z plane: applied to the ray (st, 0, ct), row 0 gives ct*st
  // - st*ct = 0 and row 2 gives st*st + ct*ct = 1, which is the z axis.
  r.m[0][0] = (cp * cp) * ct + sp * sp;
  r.m[0][1] = off_diagonal;
  r.m[0][2] = (-cp) * st;
  r.m[1][0] = off_diagonal;
  r.m[1][1] = (sp * sp) * ct + cp * cp;
  r.m[1][2] = (-sp) * st;
  r.m[2][0] = st * cp;
  r.m[2][1] = st * sp;
  r.m[2][2] = ct;
  return r;
}

polarisation_matrix focusing_lens_matrix(double theta, double phi) {
  // The focusing lens undoes what the collecting lens does: its matrix is the
  // transpose of the collecting lens's rotation. Only the z row and column
  // differ in sign from the collecting matrix, so for pupil fields without a
  // z component only the focal field's z component changes sign; the result
  // is the textbook Richards-Wolf field up to a constant phase.
  const polarisation_matrix c = collecting_lens_matrix(theta, phi);
  polarisation_matrix r{};
  // Transposing swaps the signs of the x-z and y-z entries. At phi = 0, an x-polarised sample (1,
  // 0, 0) becomes (ct, 0, -st), which is perpendicular to the ray (st, 0, ct).
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) r.m[row][column] = c.m[column][row];
  return r;
}

// ---- Input files and number lists -------------------------------------------

void open_input_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name) {
  // The stream is cleared before opening so that a fail bit left over from earlier use cannot make
  // fail() report a failed open.
  infile.clear();
  infile.open(name, std::ios::in);
  if (infile.fail()) {
    reset_stream(err_stream);
    err_stream << "Unable to read file " << name << "\n";
    print_fatal_error(err_stream.str());
  }
}

void fatal_malformed_data_error(std::stringstream& err_stream, const std::string& name) {
  reset_stream(err_stream);
  err_stream << "Data in file " << name << " are short or malformed!\n";
  print_fatal_error(err_stream.str());
}

// into is not resized, so its extents decide how many numbers are read. On a false return, the
// entries already read keep their new values and the rest are left as they were; empty extents
// return true without reading.
bool read_numbers(std::istream& in, blitz::Array<std::complex<double>, 2>& into) {
  for (int i = 0; i < into.extent(0); ++i)
    for (int j = 0; j < into.extent(1); ++j)
      if (!(in >> into(i, j))) return false;
  return true;
}

// ---- Focal integrand ----------------------------------------------------------

void uniform_x_polarised_field(blitz::Array<std::complex<double>, 2>& Ex,
                               blitz::Array<std::complex<double>, 2>& Ey,
                               blitz::Array<std::complex<double>, 2>& Ez, int rows, int columns) {
  // Each component is resized to the pupil extents before it is filled, so any earlier shape is
  // replaced.
  Ex.resize(rows, columns);
  Ex = std::complex<double>(1.0, 0.0);
  Ey.resize(rows, columns);
  Ey = std::complex<double>(0.0, 0.0);
  Ez.resize(rows, columns);
  Ez = std::complex<double>(0.0, 0.0);
}

void focal_exponent_factors(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            double lambda, blitz::Array<std::complex<double>, 2>& exp_arg_x,
                            blitz::Array<std::complex<double>, 2>& exp_arg_y,
                            blitz::Array<std::complex<double>, 2>& exp_arg_z) {
  const std::complex<double> I(0.0, 1.0);
  // The constant is 2 pi, so k = 2 pi / lambda.
  const double k = 6.283185307179586 / lambda;
  // The outputs take THETA's shape, and PHI is read over the same index space. At theta = 0, the x
  // and y factors are 0 and the z factor is i k.
  exp_arg_x.resize(THETA.shape());
  exp_arg_y.resize(THETA.shape());
  exp_arg_z.resize(THETA.shape());
  exp_arg_x = ((I * k) * sin(THETA)) * cos(PHI);
  exp_arg_y = ((I * k) * sin(THETA)) * sin(PHI);
  exp_arg_z = (I * k) * cos(THETA);
}

std::complex<double> focal_prefactor(double lambda, double f) {
  const std::complex<double> I(0.0, 1.0);
  // When f is a whole number of wavelengths, the exponential is 1 up to rounding. For example,
  // lambda = 0.5 and f = 1000 give a prefactor near 2000 i.
  return ((I * (1.0 / lambda)) * f) * std::exp((I * f) * (6.283185307179586 / lambda));
}

void focusing_lens_brackets(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            const blitz::Array<std::complex<double>, 2>& Ex,
                            const blitz::Array<std::complex<double>, 2>& Ey,
                            const blitz::Array<std::complex<double>, 2>& Ez,
                            blitz::Array<std::complex<double>, 2>& Bx,
                            blitz::Array<std::complex<double>, 2>& By,
                            blitz::Array<std::complex<double>, 2>& Bz) {
  Bx.resize(THETA.shape());
  By.resize(THETA.shape());
  Bz.resize(THETA.shape());
  // The matrix is rebuilt at every sample from that sample's theta and phi. The field arrays are
  // indexed with (a, p) as THETA is, so they must share its extents. At theta = 0 the matrix is
  // the identity and B equals the pupil field there.
  for (int a = 0; a < THETA.extent(0); ++a) {
    for (int p = 0; p < THETA.extent(1); ++p) {
      const polarisation_matrix m = focusing_lens_matrix(THETA(a, p), PHI(a, p));
      const std::complex<double> ex = Ex(a, p), ey = Ey(a, p), ez = Ez(a, p);
      Bx(a, p) = apply_row(m, 0, ex, ey, ez);
      By(a, p) = apply_row(m, 1, ex, ey, ez);
      Bz(a, p) = apply_row(m, 2, ex, ey, ez);
    }
  }
}
