// Values in the array file text, read with std::from_chars and what the
// stream does beyond it: a leading "+", and numbers too small for a double.
#include "focus/array_file_scan.hpp"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <locale>
#include <sstream>
#include <string>
#include <system_error>

namespace {

// What may follow a number: a separator of the text.
bool ends_number(char c) { return is_blank(c) || c == ',' || c == ')' || c == ']'; }

// A real number as the stream reads one: from_chars takes no leading '+',
// and fails where the stream reads a number too small for a double as its
// nearest value (a zero of its sign, or a subnormal); only one too large
// fails the stream.
std::from_chars_result parse_number(const char* first, const char* last, double& x) {
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return {first, std::errc::invalid_argument};
  }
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

// The most characters after the end of a parse that more text can still turn
// into part of the number: "e+" of an exponent, "init" of "infinity".
constexpr std::ptrdiff_t longest_cut_tail = 8;

bool is_nan_sequence_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether a parse that stopped at `stop` may have been cut by the end of the
// window: it ends within a few characters of it ("1e", "1e-", "infin"), or in
// the open character sequence of a "nan(...)".
bool parse_may_be_cut(const char* stop, const char* limit, window_end end) {
  if (end == window_end::text_ends) return false;
  if (limit - stop <= longest_cut_tail) return true;
  if (*stop != '(') return false;
  return std::all_of(stop + 1, limit, is_nan_sequence_char);
}

scan_result at_limit(window_end end) {
  return end == window_end::text_ends ? scan_result::short_data : scan_result::needs_more_text;
}

scan_result scan_real(const char*& p, const char* limit, window_end end, double& x) {
  p = skip_blanks(p, limit);
  if (p == limit) return at_limit(end);
  const std::from_chars_result r = parse_number(p, limit, x);
  if (parse_may_be_cut(r.ptr, limit, end)) return scan_result::needs_more_text;
  if (r.ec != std::errc()) return scan_result::bad_value;
  if (r.ptr < limit && !ends_number(*r.ptr)) return scan_result::bad_value;
  p = r.ptr;
  return scan_result::ok;
}

// The rest of "(re,im)" or "(re)" after the real part: the separator, the
// imaginary part and the ")".
scan_result scan_complex_rest(const char*& p, const char* limit, window_end end, double& im) {
  p = skip_blanks(p, limit);
  if (p == limit) return at_limit(end);
  const char separator = *p++;
  if (separator == ')') return scan_result::ok;
  if (separator != ',') return scan_result::bad_value;
  if (const scan_result s = scan_real(p, limit, end, im); s != scan_result::ok) return s;
  p = skip_blanks(p, limit);
  if (p == limit) return at_limit(end);
  if (*p != ')') return scan_result::bad_value;
  ++p;
  return scan_result::ok;
}

}  // namespace

const char* skip_blanks(const char* p, const char* limit) {
  while (p < limit && is_blank(*p)) ++p;
  return p;
}

scan_result scan_value(const char*& p, const char* limit, window_end end, std::complex<double>& z) {
  p = skip_blanks(p, limit);
  if (p == limit) return at_limit(end);
  if (*p == ']') return scan_result::short_data;
  double re = 0;
  double im = 0;
  if (*p != '(') {
    if (const scan_result s = scan_real(p, limit, end, re); s != scan_result::ok) return s;
  } else {
    if (const scan_result s = scan_real(++p, limit, end, re); s != scan_result::ok) return s;
    if (const scan_result s = scan_complex_rest(p, limit, end, im); s != scan_result::ok) return s;
  }
  z = {re, im};
  return scan_result::ok;
}
