/*
 * Routes calculator text to standard output or, as a fatal error, to standard error followed by
 * exit.
 */
#include "numerics/messages.hpp"

#include <cstdlib>
#include <iostream>

namespace vantrel_internal {

void reset_stream(std::stringstream& stream) {
  // Clearing the flags as well as the text lets the stream be reused after a failed write.
  stream.str("");
  stream.clear();
}

void print_output(const std::string& text) { std::cout << text; }

void print_fatal_error(const std::string& text) {
  std::cerr << "!!!! " << text;
  std::exit(-1);
}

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

}  // namespace vantrel_internal
