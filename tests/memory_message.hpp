// The programs' refusal of a record whose run does not fit: the memory
// message, then a line of the figures that the memory check compared.
#pragma once

#include <regex>
#include <string>

namespace test_support {

const std::string no_memory_message =
    "Input error: Not enough memory for the arrays of this parameter record!\n";

// Whether standard error is that message and one line "The record needs about
// <amount>; this run may use <amount>.", each amount in MB or GB to a tenth.
inline bool is_memory_refusal(const std::string& err) {
  static const std::regex figures(
      "The record needs about [0-9]+\\.[0-9] [MG]B; this run may use [0-9]+\\.[0-9] [MG]B\\.\n");
  return err.compare(0, no_memory_message.size(), no_memory_message) == 0 &&
         std::regex_match(err.substr(no_memory_message.size()), figures);
}

}  // namespace test_support
