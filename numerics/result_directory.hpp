// The result-directory protocol of the calculators: the directory named after
// the record, its parameter copy, its array files and the closing message.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <fstream>
#include <sstream>
#include <string>

#include "parameters/vantrel_parameters.hpp"

namespace vantrel_internal {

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

}  // namespace vantrel_internal
