// Values in the array file text: numbers read the quick way where that is
// exact, else with std::from_chars and what the stream does beyond it (a
// leading "+", numbers too small for a double).
#include "focus/array_file_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

#include "focus/array_file_number_text.hpp"

namespace array_file_detail {
namespace {

// What may follow a number: a separator of the text.
bool ends_number(char c) { return is_blank(c) || c == ',' || c == ')' || c == ']'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The writer's numbers, [-]digits[.digits][e[+-]digits] with at most 19
// digits before the exponent, read the quick way (Clinger's fast path): when
// the digits make an integer m <= 2^53 and 10^e is exact (|e| <= 22), one
// multiplication or division of exact operands gives the correctly rounded
// value, the one from_chars gives. False for anything else, which from_chars
// reads. GCC 12's from_chars takes some 13 ns a number of the writer's text
// here, this some 5: a focal field reads 1.2x faster on one thread (24.5
// against 20.3 M values/s in bench/array_file_bench).
bool parse_plain_number(const char* first, const char* last, double& x, const char*& end) {
  constexpr int max_digits = 19;
  const char* p = first;
  const bool negative = p < last && *p == '-';
  if (negative) ++p;
  std::uint64_t m = 0;
  int digits = 0;
  int power = 0;
  for (; p < last && is_digit(*p); ++p, ++digits) m = 10 * m + static_cast<std::uint64_t>(*p - '0');
  if (p < last && *p == '.') {
    for (++p; p < last && is_digit(*p); ++p, ++digits, --power)
      m = 10 * m + static_cast<std::uint64_t>(*p - '0');
  }
  if (digits == 0 || digits > max_digits) return false;
  if (p < last && (*p == 'e' || *p == 'E')) {
    const char* q = p + 1;
    const bool negative_exponent = q < last && *q == '-';
    if (q < last && (*q == '-' || *q == '+')) ++q;
    if (q == last || !is_digit(*q)) return false;
    int exponent = 0;
    for (; q < last && is_digit(*q); ++q) exponent = std::min(10 * exponent + (*q - '0'), 100000);
    power += negative_exponent ? -exponent : exponent;
    p = q;
  }
  double v = 0;
  if (m != 0) {
    if (m > (std::uint64_t{1} << 53) || power < -max_exact_power || power > max_exact_power) return false;
    v = static_cast<double>(m);
    v = power < 0 ? v / exact_powers_of_ten[-power] : v * exact_powers_of_ten[power];
  }
  x = negative ? -v : v;
  end = p;
  return true;
}

// A real number as the stream reads one: from_chars takes no leading '+',
// and fails where the stream reads a number too small for a double as its
// nearest value (a zero of its sign, or a subnormal); only one too large
// fails the stream.
std::from_chars_result parse_number(const char* first, const char* last, double& x) {
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return {first, std::errc::invalid_argument};
  }
  if (const char* end = nullptr; parse_plain_number(first, last, x, end)) return {end, std::errc()};
  std::from_chars_result r = std::from_chars(first, last, x, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    std::istringstream token(std::string(first, r.ptr));
    token.imbue(std::locale::classic());
    if (double nearest; token >> nearest) {
      x = nearest;
      r.ec = std::errc();
    }
  }
  return r;
}

scan_result at_limit(window_end end) {
  return end == window_end::text_ends ? scan_result::short_data : scan_result::needs_more_text;
}

scan_result scan_real(const char*& p, const char* limit, window_end end, double& x) {
  if ((p = skip_blanks(p, limit)) == limit) return at_limit(end);
  const std::from_chars_result r = parse_number(p, limit, x);
  if (r.ec != std::errc() || (r.ptr < limit && !ends_number(*r.ptr))) return scan_result::bad_value;
  p = r.ptr;
  return scan_result::ok;
}

// The character after any blanks.
scan_result scan_char(const char*& p, const char* limit, window_end end, char& c) {
  if ((p = skip_blanks(p, limit)) == limit) return at_limit(end);
  c = *p++;
  return scan_result::ok;
}

}  // namespace

scan_result scan_value(const char*& p, const char* limit, window_end end, std::complex<double>& z) {
  if ((p = skip_blanks(p, limit)) == limit) return at_limit(end);
  if (*p == ']') return scan_result::short_data;
  const bool in_parentheses = *p == '(';
  if (in_parentheses) ++p;
  double re = 0;
  double im = 0;
  scan_result s = scan_real(p, limit, end, re);
  if (in_parentheses) {
    // "(re,im)" or "(re)"
    char c = 0;
    if (s == scan_result::ok) s = scan_char(p, limit, end, c);
    if (s == scan_result::ok && c == ',') s = scan_real(p, limit, end, im);
    if (s == scan_result::ok && c == ',') s = scan_char(p, limit, end, c);
    if (s == scan_result::ok && c != ')') s = scan_result::bad_value;
  }
  if (s == scan_result::ok) z = {re, im};
  return s;
}

}  // namespace array_file_detail
