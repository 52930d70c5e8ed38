// The skeleton that the three calculators (vantrel, dipole_radiation,
// vantrelws) share: grid sampling, the printed parameter block, message
// outlets, the progress report, the result-directory protocol, the
// array-file reading protocol and the polarisation matrix of the lens.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "parameters/vantrel_parameters.hpp"

// ---- Grids ----------------------------------------------------------------

// Step of an axis of n samples from lo to hi; 0 for a single sample.
double grid_step(int n, double lo, double hi);
// The axis lo + i * step, i = 0 .. n - 1 (index times step, added to lo).
void sample_axis(blitz::Array<double, 1>& axis, int n, double lo, double step);
// rows x columns grid whose row i holds values(i) in every column.
void spread_over_rows(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int columns);
// rows x columns grid whose column j holds values(j) in every row.
void spread_over_columns(blitz::Array<double, 2>& grid, const blitz::Array<double, 1>& values, int rows);
// Simpson step for an axis: a zero step becomes 3 so that a one-sample axis weighs 1.
double simpson_step(double step);

// ---- Messages -------------------------------------------------------------

// Empties a composing stream and clears its state.
void reset_stream(std::stringstream& stream);
// The text to standard output, unchanged and not flushed.
void print_output(const std::string& text);
// "!!!! " and the text to standard error, then exit status -1.
[[noreturn]] void print_fatal_error(const std::string& text);
// "Unable to write file <path>" through print_fatal_error, composed in err_stream.
[[noreturn]] void fatal_write_error(std::stringstream& err_stream, const std::string& path);

// ---- Construction -----------------------------------------------------------

// "Input error: Check your parameter input!" through print_fatal_error, after
// the record's own "error: " line.
[[noreturn]] void fatal_input_error(std::stringstream& err_stream);
// The steps of a record's axes, in the order x, y, z, theta, phi.
std::tuple<double, double, double, double, double> record_steps(const vantrel_parameters& p);
// The whole "Input parameters:" block of one record, composed in out_stream.
std::string parameter_block(std::stringstream& out_stream, const vantrel_parameters& p, double Dx, double Dy,
                            double Dz, double Dtheta, double Dphi);
// The "Input parameters:" block up to and including the phi step value; the
// caller closes it (" rad\n\n") or continues it.
void write_parameter_block(std::ostream& out, const vantrel_parameters& p, double Dx, double Dy, double Dz,
                           double Dtheta, double Dphi);

// ---- Progress -------------------------------------------------------------

// Before each outer step: round(100 * done_plus_one / total) and "%\t", flushed.
void report_progress(long long done_plus_one, long long total);
// After the loops: "Done\n", flushed.
void report_done();

// The progress report of an outer loop of `steps` steps of `points_per_step`
// points each, when the steps are computed by many threads at once: the text
// of step i is printed when the work of step i begins, together with every
// text before it not yet printed, so the texts come in order, each once.
class step_progress {
 public:
  step_progress(bool enabled, long long steps, long long points_per_step)
      : enabled_(enabled), steps_(steps), points_per_step_(points_per_step) {}

  // Prints the texts of steps up to and including `step`; safe from any thread.
  void reach(long long step);
  // Prints the texts not yet printed, then "Done".
  void finish();

 private:
  void print_up_to(long long step);

  bool enabled_;
  long long steps_, points_per_step_;
  long long printed_ = 0;
};

// ---- Result directories -----------------------------------------------------

// Composes "<name><suffix><lambda>/" in dir_stream, creates it with its
// parents and shows "\nSaving the results to <dir>\n". Returns the directory.
std::string begin_result_directory(std::stringstream& dir_stream, std::stringstream& out_stream,
                                   const std::string& name, const std::string& suffix, double lambda);
// Writes a parameter copy <dir><file_name>; a failure is only reported.
void save_parameter_copy(std::stringstream& file_stream, const std::string& dir, const std::string& file_name,
                         vantrel_parameters params);
// Writes one array file <dir><file_name>, whole or not at all. A file that
// cannot be opened, written or closed ends the process with "Unable to write
// file <path>", leaving any earlier file of that name as it was.
void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name, const blitz::Array<double, 1>& a);
void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name,
                     const blitz::Array<std::complex<double>, 2>& a);
void save_array_file(std::ofstream& outfile, std::stringstream& file_stream, std::stringstream& err_stream,
                     const std::string& dir, const std::string& file_name,
                     const blitz::Array<std::complex<double>, 3>& a);
// "Finished!\n" straight to standard output.
void finish_result_directory();

// ---- Reading input arrays -----------------------------------------------------

// How the dimensions message ends: "do not match!" or, for the scrambler,
// "do not match with <rows> x <columns>!".
enum class mismatch_wording { plain, naming_extents };

// Opens `name`, reads one complex array of the given extents and closes the
// file. The process ends with
// - "Unable to read file <name>" when the file cannot be opened;
// - "Dimensions of data in file <name> do not match..." when its text opens
//   with a well-formed extents line (of any rank) whose rank or extents
//   differ from the given ones; no value is read then;
// - "Data in file <name> are short or malformed!" when its text is not a
//   well-formed array of the given extents;
// - "Input error: Not enough memory for the arrays of this parameter
//   record!\n" (no "!!!! " before it) when memory runs out for the array.
void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 2>& into, int rows, int columns,
                     mismatch_wording wording = mismatch_wording::plain);
void read_array_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name,
                     blitz::Array<std::complex<double>, 3>& into, int n1, int n2, int n3);

// The x, y and z components of a field from three array files, read in that
// order; each file is checked and read before the next is opened, so a
// failure leaves the caller's field untouched.
void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 2> (&into)[3], int rows, int columns);
void read_field_files(std::ifstream& infile, std::stringstream& err_stream, const std::string (&names)[3],
                      blitz::Array<std::complex<double>, 3> (&into)[3], int n1, int n2, int n3);

// ---- Field setters from arrays ------------------------------------------------

// Ends the process with "Input error: Input matrices should be of size
// <n1> x <n2>[ x <n3>]" unless all three components have the given extents,
// so that a setter never copies across arrays of other shapes.
void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 2>& a_x,
                           const blitz::Array<std::complex<double>, 2>& a_y,
                           const blitz::Array<std::complex<double>, 2>& a_z, int rows, int columns);
void require_field_extents(std::stringstream& err_stream, const blitz::Array<std::complex<double>, 3>& a_x,
                           const blitz::Array<std::complex<double>, 3>& a_y,
                           const blitz::Array<std::complex<double>, 3>& a_z, int n1, int n2, int n3);

// ---- Lens polarisation ------------------------------------------------------

// Real 3 x 3 matrix, m[row][column].
struct polarisation_matrix {
  double m[3][3];
};

// The collecting lens: the rotation by -theta about (-sin phi, cos phi, 0),
// which carries the ray direction (sin theta cos phi, sin theta sin phi,
// cos theta) onto the z axis and the field with it.
polarisation_matrix collecting_lens_matrix(double theta, double phi);

// The focusing lens: the inverse (transpose) of the collecting lens's matrix,
// the rotation by +theta that carries the z axis onto the ray direction s.
// With the phase exp(+i k s.r) each pupil sample is then a plane wave along s
// whose field is transverse to s, as in the Richards-Wolf integral.
polarisation_matrix focusing_lens_matrix(double theta, double phi);

// Row `row` of m applied to (ex, ey, ez), each entry multiplied into its component.
inline std::complex<double> apply_row(const polarisation_matrix& m, int row, std::complex<double> ex,
                                      std::complex<double> ey, std::complex<double> ez) {
  return (ex * m.m[row][0] + ey * m.m[row][1]) + ez * m.m[row][2];
}

// ---- Input files and number lists -------------------------------------------

// Opens `name` for reading on infile; a file that cannot be opened ends the
// process with "Unable to read file <name>".
void open_input_file(std::ifstream& infile, std::stringstream& err_stream, const std::string& name);
// "Data in file <name> are short or malformed!" through print_fatal_error.
[[noreturn]] void fatal_malformed_data_error(std::stringstream& err_stream, const std::string& name);
// Fills `into` row by row with whitespace-separated numbers from `in`, each
// read as a complex value (a bare number x gives (x, 0)); false as soon as one
// cannot be read.
bool read_numbers(std::istream& in, blitz::Array<std::complex<double>, 2>& into);

// ---- Focal integrand ----------------------------------------------------------

// The default pupil field: rows x columns of (1, 0), (0, 0), (0, 0), a uniform
// field polarised along x.
void uniform_x_polarised_field(blitz::Array<std::complex<double>, 2>& Ex,
                               blitz::Array<std::complex<double>, 2>& Ey,
                               blitz::Array<std::complex<double>, 2>& Ez, int rows, int columns);
// i k sin(theta) cos(phi), i k sin(theta) sin(phi) and i k cos(theta) over a
// pupil grid, k = 2 pi / lambda: the exponent of exp(+i k s.r) is their sum
// weighted with x, y and z.
void focal_exponent_factors(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            double lambda, blitz::Array<std::complex<double>, 2>& exp_arg_x,
                            blitz::Array<std::complex<double>, 2>& exp_arg_y,
                            blitz::Array<std::complex<double>, 2>& exp_arg_z);
// (i f / lambda) exp(i k f), the factor of every focal sample.
std::complex<double> focal_prefactor(double lambda, double f);
// B_c = row c of the focusing lens's matrix applied to the pupil field, at
// every sample of a pupil grid; the brackets take the grid's extents.
void focusing_lens_brackets(const blitz::Array<double, 2>& THETA, const blitz::Array<double, 2>& PHI,
                            const blitz::Array<std::complex<double>, 2>& Ex,
                            const blitz::Array<std::complex<double>, 2>& Ey,
                            const blitz::Array<std::complex<double>, 2>& Ez,
                            blitz::Array<std::complex<double>, 2>& Bx,
                            blitz::Array<std::complex<double>, 2>& By,
                            blitz::Array<std::complex<double>, 2>& Bz);
