// The programs' refusal of a record whose run does not fit: the memory
// message, then a line of the figures that the memory check compared.
#pragma once

#include <cctype>
#include <string>

namespace test_support {

const std::string no_memory_message =
    "Input error: Not enough memory for the arrays of this parameter record!\n";

// Whether `text` from `at` on begins with `word`; if so, moves `at` past it.
inline bool take_word(const std::string& text, std::size_t& at, const std::string& word) {
  if (text.compare(at, word.size(), word) != 0) return false;
  at += word.size();
  return true;
}

// An amount as the figures write it, "96.3 GB" or "512.0 MB", from `at` on.
inline bool take_amount(const std::string& text, std::size_t& at) {
  const std::size_t digits = at;
  while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
  if (at == digits || !take_word(text, at, ".")) return false;
  if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
  ++at;
  return take_word(text, at, " MB") || take_word(text, at, " GB");
}

// Whether standard error is that message and one line "The record needs about
// <amount>; this run may use <amount>.".
inline bool is_memory_refusal(const std::string& err) {
  std::size_t at = 0;
  return take_word(err, at, no_memory_message) && take_word(err, at, "The record needs about ") &&
         take_amount(err, at) && take_word(err, at, "; this run may use ") && take_amount(err, at) &&
         take_word(err, at, ".\n") && at == err.size();
}

}  // namespace test_support
