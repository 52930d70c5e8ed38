#include "focus/array_file.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <exception>
#include <istream>
#include <locale>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <type_traits>
#include <vector>

namespace {

constexpr int field_width = 9;
constexpr long values_per_line = 7;
// The longest number of the %.6g conversion is "-1.23457e+308" (13 characters).
constexpr std::size_t max_number_chars = 32;
constexpr std::size_t max_value_chars = 2 * max_number_chars + 3;
constexpr std::size_t block_size = std::size_t{1} << 18;

// ---------------------------------------------------------------- writing

// Collects the text in one large block and hands it to the stream whole, so
// that no value goes through the stream's own formatting.
class text_sink {
 public:
  explicit text_sink(std::ostream& out) : out_(out), buffer_(block_size) {}
  ~text_sink() { flush(); }
  text_sink(const text_sink&) = delete;
  text_sink& operator=(const text_sink&) = delete;

  void put(const char* text) {
    const std::size_t n = std::strlen(text);
    make_room(n);
    std::memcpy(buffer_.data() + used_, text, n);
    used_ += n;
  }

  void put_integer(long n) {
    make_room(max_number_chars);
    char* first = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(first, first + max_number_chars, n).ptr - first);
  }

  // One value right-aligned in its field, then a blank.
  template <typename T>
  void put_value(const T& value) {
    char text[max_value_chars];
    const std::size_t n = static_cast<std::size_t>(format_value(text, value) - text);
    const std::size_t fill = n < field_width ? field_width - n : 0;
    make_room(fill + n + 1);
    char* p = buffer_.data() + used_;
    std::memset(p, ' ', fill);
    std::memcpy(p + fill, text, n);
    p[fill + n] = ' ';
    used_ += fill + n + 1;
  }

  void put_line_break() { put("\n  "); }

 private:
  // The stream's default number format: %g with precision 6.
  static char* format_number(char* p, double x) {
    return std::to_chars(p, p + max_number_chars, x, std::chars_format::general, 6).ptr;
  }
  static char* format_value(char* p, double x) { return format_number(p, x); }
  static char* format_value(char* p, const std::complex<double>& z) {
    *p++ = '(';
    p = format_number(p, z.real());
    *p++ = ',';
    p = format_number(p, z.imag());
    *p++ = ')';
    return p;
  }

  void make_room(std::size_t n) {
    if (buffer_.size() - used_ < n) flush();
  }
  void flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
  }

  std::ostream& out_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

// Calls row(first, stride, length, is_last_row) for every run of the last
// index, in storage order (last index fastest). first is null for empty runs.
template <typename T, int N, typename F>
void for_each_row(const blitz::Array<T, N>& a, F&& row) {
  const int length = a.extent(N - 1);
  long rows = 1;
  for (int d = 0; d < N - 1; ++d) rows *= a.extent(d);
  blitz::TinyVector<int, N> index = a.lbound();
  for (long r = 0; r < rows; ++r) {
    row(length > 0 ? &a(index) : nullptr, a.stride(N - 1), length, r + 1 == rows);
    for (int d = N - 2; d >= 0; --d) {
      if (++index(d) <= a.ubound(d)) break;
      index(d) = a.lbound(d);
    }
  }
}

template <typename T, int N>
void write_values(text_sink& sink, const blitz::Array<T, N>& a) {
  // Rank 2 counts the values for line breaks row by row and breaks the line
  // once more after every row but the last; ranks 1 and 3 count throughout.
  constexpr bool count_per_row = N == 2;
  if (a.size() == 0) {
    // No values, so nothing to walk: only rank 2 marks its empty rows. (An
    // empty rank-3 array may still announce billions of empty rows.)
    if (count_per_row)
      for (int r = 1; r < a.extent(0); ++r) sink.put_line_break();
    return;
  }
  long count = 0;
  for_each_row(a, [&](const T* first, long stride, int length, bool last_row) {
    if (count_per_row) count = 0;
    for (int k = 0; k < length; ++k) {
      sink.put_value(first[k * stride]);
      if (++count % values_per_line == 0) sink.put_line_break();
    }
    if (count_per_row && !last_row) sink.put_line_break();
  });
}

template <typename T, int N>
void write_any(std::ostream& out, const blitz::Array<T, N>& a) {
  text_sink sink(out);
  for (int d = 0; d < N; ++d) {
    if (d > 0) sink.put(" x ");
    sink.put_integer(a.extent(d));
  }
  sink.put(N == 1 ? "\n [ " : "\n[ ");
  write_values(sink, a);
  sink.put(N == 1 ? " ]" : "]\n");
}

// ---------------------------------------------------------------- reading

bool is_space(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// What may follow a number: a separator of the text.
bool ends_number(char c) { return is_space(c) || c == ',' || c == ')' || c == ']'; }

// The stream's remaining text, taken in large blocks from its buffer. On
// release a seekable stream is set back to just after the text used; from a
// stream that cannot seek, the rest of the block read is lost.
class text_source {
 public:
  explicit text_source(std::istream& in) : in_(in), buffer_(block_size) {
    std::streambuf& buf = *in.rdbuf();
    start_ = buf.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    if (start_ == std::streampos(-1)) return;
    const std::streampos end = buf.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end != std::streampos(-1) && buf.pubseekpos(start_, std::ios_base::in) == start_) {
      stream_size_ = static_cast<long long>(end - start_);
    }
  }
  ~text_source() {
    if (stream_size_ >= 0) in_.rdbuf()->pubseekpos(start_ + std::streamoff(used()), std::ios_base::in);
  }
  text_source(const text_source&) = delete;
  text_source& operator=(const text_source&) = delete;

  // Skips whitespace; the next character, or -1 at the end of the text.
  int next_non_space() {
    for (;;) {
      while (pos_ < end_ && is_space(buffer_[pos_])) ++pos_;
      if (pos_ < end_) return static_cast<unsigned char>(buffer_[pos_]);
      if (!fill()) return -1;
    }
  }
  void skip() { ++pos_; }

  // Makes at least n characters visible unless the text ends first.
  void ensure(std::size_t n) {
    while (end_ - pos_ < n && fill()) {
    }
  }
  const char* cursor() const { return buffer_.data() + pos_; }
  const char* limit() const { return buffer_.data() + end_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - buffer_.data()); }
  std::size_t visible() const { return end_ - pos_; }
  bool stream_ended() const { return at_end_; }

  // Characters left in the stream from the cursor on, or -1 if unknown.
  long long remaining() const {
    return stream_size_ < 0 ? -1 : stream_size_ - static_cast<long long>(used());
  }

 private:
  std::size_t used() const { return dropped_ + pos_; }

  bool fill() {
    if (at_end_) return false;
    if (pos_ > 0) {
      std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
      dropped_ += pos_;
      end_ -= pos_;
      pos_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(2 * buffer_.size());
    std::streamsize got = 0;
    try {
      got = in_.rdbuf()->sgetn(buffer_.data() + end_, static_cast<std::streamsize>(buffer_.size() - end_));
    } catch (const std::exception&) {
      // A file buffer throws when reading itself fails (a directory, an I/O
      // error): the text ends there.
    }
    if (got <= 0) {
      at_end_ = true;
      return false;
    }
    end_ += static_cast<std::size_t>(got);
    return true;
  }

  std::istream& in_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::size_t dropped_ = 0;
  bool at_end_ = false;
  std::streampos start_ = std::streampos(-1);
  long long stream_size_ = -1;
};

using status = array_read_status;

// An integer or a real number as the stream reads one: optional sign
// (from_chars itself takes no '+'), then the digits.
template <typename Number>
std::from_chars_result parse_number(const char* first, const char* last, Number& x) {
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return {first, std::errc::invalid_argument};
  }
  if constexpr (std::is_integral_v<Number>) {
    return std::from_chars(first, last, x);
  } else {
    std::from_chars_result r = std::from_chars(first, last, x, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      // The stream reads a number too small for a double as its nearest
      // value, a zero of its sign; only one too large fails.
      std::istringstream token(std::string(first, r.ptr));
      token.imbue(std::locale::classic());
      if (double nearest; token >> nearest) {
        x = nearest;
        r.ec = std::errc();
      }
    }
    return r;
  }
}

// Numbers and their signs are short; a longer token is followed into a
// larger window until it ends.
constexpr std::size_t number_window = 128;
// The most characters after the end of a parse that more text can still turn
// into part of the number: "e+" of an exponent, "init" of "infinity".
constexpr std::ptrdiff_t longest_cut_tail = 8;

bool is_nan_sequence_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// Whether the parse that stopped at `stop` may have been cut by the end of
// the window: the window ends within a few characters of it ("1e", "1e-",
// "infin"), or in the open character sequence of a "nan(...)".
bool parse_may_be_cut(const text_source& src, const char* stop) {
  if (src.stream_ended()) return false;
  if (src.limit() - stop <= longest_cut_tail) return true;
  if (*stop != '(') return false;
  return std::all_of(stop + 1, src.limit(), is_nan_sequence_char);
}

template <typename Number>
std::from_chars_result parse_token(text_source& src, Number& x) {
  src.ensure(number_window);
  std::from_chars_result r = parse_number(src.cursor(), src.limit(), x);
  while (parse_may_be_cut(src, r.ptr)) {
    src.ensure(2 * src.visible() + 1);
    r = parse_number(src.cursor(), src.limit(), x);
  }
  return r;
}

status read_real(text_source& src, double& x) {
  if (src.next_non_space() < 0) return status::short_data;
  const std::from_chars_result r = parse_token(src, x);
  if (r.ec != std::errc()) return status::bad_value;
  if (r.ptr < src.limit() && !ends_number(*r.ptr)) return status::bad_value;
  src.move_to(r.ptr);
  return status::ok;
}

// Skips whitespace and takes one character, which must be the expected one.
status expect(text_source& src, char expected, status at_end, status otherwise) {
  const int c = src.next_non_space();
  if (c < 0) return at_end;
  if (c != static_cast<unsigned char>(expected)) return otherwise;
  src.skip();
  return status::ok;
}

// A value: a real number, or "(re,im)" or "(re)".
status read_value(text_source& src, std::complex<double>& z) {
  const int c = src.next_non_space();
  if (c < 0 || c == ']') return status::short_data;
  double re = 0;
  double im = 0;
  if (c != '(') {
    const status s = read_real(src, re);
    z = {re, 0};
    return s;
  }
  src.skip();
  if (const status s = read_real(src, re); s != status::ok) return s;
  const int separator = src.next_non_space();
  if (separator < 0) return status::short_data;
  src.skip();
  if (separator == ',') {
    if (const status s = read_real(src, im); s != status::ok) return s;
    if (const status s = expect(src, ')', status::short_data, status::bad_value); s != status::ok) return s;
  } else if (separator != ')') {
    return status::bad_value;
  }
  z = {re, im};
  return status::ok;
}

status read_extent(text_source& src, int& extent) {
  if (src.next_non_space() < 0) return status::bad_extents;
  long long n = 0;
  const std::from_chars_result r = parse_token(src, n);
  if (r.ec != std::errc() || n < 0 || n > INT_MAX) return status::bad_extents;
  src.move_to(r.ptr);
  extent = static_cast<int>(n);
  return status::ok;
}

// Element count of the extents, or -1 if it cannot be held in memory at all.
template <int N>
long long element_count(const blitz::TinyVector<int, N>& extents) {
  constexpr std::uint64_t limit = PTRDIFF_MAX / sizeof(std::complex<double>);
  std::uint64_t count = 1;
  for (int d = 0; d < N; ++d) {
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(extents(d)), &count) || count > limit) {
      return -1;
    }
  }
  return static_cast<long long>(count);
}

template <int N>
status allocate(blitz::Array<std::complex<double>, N>& a, const blitz::TinyVector<int, N>& extents) {
  try {
    a.reference(blitz::Array<std::complex<double>, N>(extents));
  } catch (const std::bad_alloc&) {
    return status::bad_extents;
  }
  return status::ok;
}

// A stream of unknown length (a pipe) cannot vouch for the extents it
// announces, so the values are gathered as they come and the array is made
// only once they are all there: a short text never claims the memory of its
// extents.
template <int N>
status read_values_of_unknown_length(text_source& src, blitz::Array<std::complex<double>, N>& a,
                                     const blitz::TinyVector<int, N>& extents, long long count) {
  std::vector<std::complex<double>> values;
  try {
    for (long long i = 0; i < count; ++i) {
      std::complex<double> z;
      if (const status s = read_value(src, z); s != status::ok) return s;
      values.push_back(z);
    }
  } catch (const std::bad_alloc&) {
    return status::bad_extents;
  }
  if (const status s = expect(src, ']', status::bad_value, status::bad_value); s != status::ok) return s;
  if (const status s = allocate(a, extents); s != status::ok) return s;
  std::copy(values.begin(), values.end(), a.data());
  return status::ok;
}

template <int N>
status read_text(text_source& src, blitz::Array<std::complex<double>, N>& a) {
  blitz::TinyVector<int, N> extents;
  for (int d = 0; d < N; ++d) {
    if (d > 0) {
      if (const status s = expect(src, 'x', status::bad_extents, status::bad_extents); s != status::ok)
        return s;
    }
    if (const status s = read_extent(src, extents(d)); s != status::ok) return s;
  }
  if (const status s = expect(src, '[', status::bad_extents, status::bad_extents); s != status::ok) return s;

  const long long count = element_count(extents);
  if (count < 0) return status::bad_extents;
  const long long remaining = src.remaining();
  if (remaining < 0) return read_values_of_unknown_length(src, a, extents, count);
  // Every value takes at least two characters: a digit and a blank or the "]".
  if (remaining / 2 < count) return status::short_data;
  if (const status s = allocate(a, extents); s != status::ok) return s;

  std::complex<double>* values = a.data();
  for (long long i = 0; i < count; ++i) {
    if (const status s = read_value(src, values[i]); s != status::ok) return s;
  }
  return expect(src, ']', status::bad_value, status::bad_value);
}

template <int N>
status read_any(std::istream& in, blitz::Array<std::complex<double>, N>& a) {
  a.free();
  const std::istream::sentry ready(in, true);
  if (!ready) return status::bad_extents;
  status s = status::ok;
  {
    text_source src(in);
    s = read_text(src, a);
  }
  if (s != status::ok) {
    a.free();
    in.setstate(std::ios_base::failbit);
  }
  return s;
}

}  // namespace

void write_array(std::ostream& out, const blitz::Array<double, 1>& a) { write_any(out, a); }
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a) { write_any(out, a); }
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a) { write_any(out, a); }
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a) { write_any(out, a); }

array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 1>& a) {
  return read_any(in, a);
}
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 2>& a) {
  return read_any(in, a);
}
array_read_status read_array(std::istream& in, blitz::Array<std::complex<double>, 3>& a) {
  return read_any(in, a);
}
