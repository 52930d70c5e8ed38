// The calculators' message outlets: composing streams, standard output and
// the fatal errors that end a run with exit status -1.
#pragma once

#include <sstream>
#include <string>

namespace vantrel_internal {

// Empties a composing stream and clears its state.
void reset_stream(std::stringstream& stream);
// The text to standard output, unchanged and not flushed.
void print_output(const std::string& text);
// "!!!! " and the text to standard error, then exit status -1.
[[noreturn]] void print_fatal_error(const std::string& text);
// "Unable to write file <path>" through print_fatal_error, composed in err_stream.
[[noreturn]] void fatal_write_error(std::stringstream& err_stream, const std::string& path);
// "Input error: Check your parameter input!" through print_fatal_error, after
// the record's own "error: " line.
[[noreturn]] void fatal_input_error(std::stringstream& err_stream);

}  // namespace vantrel_internal
