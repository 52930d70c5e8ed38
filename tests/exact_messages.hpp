// Death tests match standard error against a regular expression; these build
// one that matches a single exact message.
#pragma once

#include <string>

#include "program_runner.hpp"

namespace test_support {

// Escapes the characters that a regular expression would read as operators.
inline std::string literal(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::string(".[]{}()\\*+?^$|").find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

inline std::string exactly(const std::string& text) { return "^" + literal(text) + "$"; }

// As exactly(), but any temporary directory stands for dir: a death test
// that runs in a fresh process makes its own files in a directory of its own.
inline std::string exactly(const std::string& text, const temp_dir& dir) {
  std::string pattern = exactly(text);
  const std::string quoted_dir = literal(dir.path()), any_dir = "[^\n]*";
  for (size_t at = pattern.find(quoted_dir); at != std::string::npos; at = pattern.find(quoted_dir, at)) {
    pattern.replace(at, quoted_dir.size(), any_dir);
    at += any_dir.size();
  }
  return pattern;
}

}  // namespace test_support
