/*
 * Carries out the calculators' result-directory steps: begin_result_directory names, creates and
 * announces the directory, save_parameter_copy and save_array_file put files under the returned
 * path, and finish_result_directory closes. Every path is composed in a stream the caller
 * supplies, which is reset first. Each array overload forwards to one template that writes through
 * write_result_file.
 */
#include "numerics/result_directory.hpp"

#include <iostream>

#include "focus/array_file.hpp"
#include "numerics/file_utilities.hpp"
#include "numerics/messages.hpp"
#include "numerics/result_file.hpp"

namespace vantrel_internal {

std::string begin_result_directory(std::stringstream& dir_stream, std::stringstream& out_stream,
                                   const std::string& name, const std::string& suffix, double lambda) {
  reset_stream(dir_stream);
  // Name "run", suffix "_lambda_" and lambda 0.5 give "run_lambda_0.5/"; lambda follows the
  // stream's number formatting, and the trailing slash lets file names be appended directly.
  dir_stream << name << suffix << lambda << "/";
  const std::string dir = dir_stream.str();
  my_mkdir(dir);
  reset_stream(out_stream);
  out_stream << "\nSaving the results to " << dir << "\n";
  print_output(out_stream.str());
  return dir;
}

void save_parameter_copy(std::stringstream& file_stream, const std::string& dir, const std::string& file_name,
                         vantrel_parameters params) {
  reset_stream(file_stream);
  file_stream << dir << file_name;
  // The record is taken by value, and nothing here checks whether save succeeded.
  params.save(file_stream.str());
}

namespace {

// Writes the array file <dir><file_name> whole or not at all; any failure on
// the way (opening, a full device, closing) is fatal.
template <typename Array>
void write_one_array_file(std::ofstream& outfile, std::stringstream& file_stream,
                          std::stringstream& err_stream, const std::string& dir, const std::string& file_name,
                          const Array& a) {
  reset_stream(file_stream);
  file_stream << dir << file_name;
  const std::string path = file_stream.str();
  // The lambda holds the array by reference for this call only; write_result_file hands it the
  // open stream and returns false if opening, closing or renaming fails.
  if (!write_result_file(outfile, path, [&a](std::ostream& out) { write_array(out, a); }))
    fatal_write_error(err_stream, path);
}

}  // namespace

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

// Unlike report_done, this line is not explicitly flushed.
void finish_result_directory() { std::cout << "Finished!\n"; }

}  // namespace vantrel_internal
