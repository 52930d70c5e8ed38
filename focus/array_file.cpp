#include "focus/array_file.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <istream>
#include <locale>
#include <memory>
#include <new>
#include <ostream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "numerics/huge_pages.hpp"

namespace {

using cplx = std::complex<double>;

// ---------------------------------------------------------------- memory and threads

// Buffers from this size on are placed on huge pages.
constexpr std::size_t huge_page_threshold = 2 * huge_page_bytes;

// Characters that are written before they are read: not zero-filled, and
// placed on huge pages when large. Throws std::bad_alloc.
class char_block {
 public:
  explicit char_block(std::size_t size) : size_(size) {
    void* p = nullptr;
    if (size >= huge_page_threshold) {
      // Whole huge pages: the last one too is only huge if wholly advised.
      const std::size_t whole = (size + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
      p = std::aligned_alloc(huge_page_bytes, whole);
      if (p != nullptr) advise_huge_pages(p, whole);
    } else {
      p = std::malloc(std::max<std::size_t>(size, 1));
    }
    if (p == nullptr) throw std::bad_alloc();
    data_.reset(static_cast<char*>(p));
  }
  char* data() const { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  struct release {
    void operator()(char* p) const { std::free(p); }
  };
  std::unique_ptr<char, release> data_;
  std::size_t size_;
};

// Below 16384 values the work stays on the calling thread: waking threads
// would cost more than they save. A chunk of 2048 values takes some 40 kB of
// text; chunks read take at least 32 kB; a block of text read at once takes at
// most 32 MB.
constexpr array_file_work_split default_split = {16384, 2048, std::size_t{1} << 15, std::size_t{1} << 25,
                                                 4096};
array_file_work_split split = default_split;

int thread_count(long long values) {
  return values < std::max(split.min_parallel_values, 2LL) ? 1 : std::max(1, omp_get_max_threads());
}

// ---------------------------------------------------------------- writing

constexpr int field_width = 9;
constexpr long long values_per_line = 7;
// The %.6g text of a double is at most 13 characters ("-1.23457e+308");
// to_chars is given more room than that.
constexpr std::size_t max_number_chars = 13;
constexpr std::size_t number_room = 32;
constexpr char line_break[] = "\n  ";
constexpr std::size_t line_break_chars = sizeof line_break - 1;

// The most characters one value takes in the text: its field (or its longer
// text), the blank, and up to two line breaks (rank 2: one after a seventh
// value and one at the end of the row).
template <typename T>
constexpr std::size_t max_entry_chars() {
  constexpr std::size_t text = std::is_same_v<T, double> ? max_number_chars : 2 * max_number_chars + 3;
  return std::max<std::size_t>(text, field_width) + 1 + 2 * line_break_chars;
}

constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
constexpr int max_exact_power = 22;

// v 10^k, by exact powers of ten: each step rounds once, so the result is
// within 16 roundings (k between -330 and 330) of the exact value.
double times_power_of_ten(double v, int k) {
  for (; k > max_exact_power; k -= max_exact_power) v *= exact_powers_of_ten[max_exact_power];
  for (; k < -max_exact_power; k += max_exact_power) v /= exact_powers_of_ten[max_exact_power];
  return k >= 0 ? v * exact_powers_of_ten[k] : v / exact_powers_of_ten[-k];
}

// %.6g the quick way, for |x| from 1e-300 to 1e300: the six significant
// digits are the nearest integer to |x| 10^(5 - e), e its decimal exponent,
// scaled in double. The scaling is off by far less than 1e-7, so wherever the
// scaled value is not that close to a half the rounding is the exact one;
// otherwise (and for zeros, extremes and non-finite values) null, and
// to_chars formats the number. Then the text of %g: fixed notation for
// exponents from -4 to 5, else d.ddddde+XX, trailing zeros dropped.
char* format_number_quickly(char* p, double x) {
  const double v = std::fabs(x);
  if (!(v >= 1e-300 && v <= 1e300)) return nullptr;
  // With v = m 2^e2, 1 <= m < 2, floor(log10 v) is floor(e2 log10 2) or one
  // more; the scaled value says which.
  int exponent = static_cast<int>(std::floor(std::ilogb(v) * 0.30102999566398120));
  double scaled = times_power_of_ten(v, 5 - exponent);
  if (scaled < 1e5) {
    scaled = times_power_of_ten(v, 5 - --exponent);
  } else if (scaled >= 1e6) {
    scaled = times_power_of_ten(v, 5 - ++exponent);
  }
  if (scaled < 1e5 || scaled >= 1e6) return nullptr;
  const double whole = std::floor(scaled);
  const double fraction = scaled - whole;
  if (std::fabs(fraction - 0.5) < 1e-7) return nullptr;
  auto significand = static_cast<std::uint32_t>(whole) + (fraction > 0.5 ? 1 : 0);
  if (significand == 1000000) {
    significand = 100000;
    ++exponent;
  }
  char digits[6];
  for (int i = 5; i >= 0; --i, significand /= 10) digits[i] = static_cast<char>('0' + significand % 10);
  int n = 6;
  while (n > 1 && digits[n - 1] == '0') --n;
  const auto put = [&p](const char* from, int count) {
    std::memcpy(p, from, static_cast<std::size_t>(count));
    p += count;
  };
  if (x < 0) *p++ = '-';
  if (exponent >= 0 && exponent < 6) {
    put(digits, exponent + 1);
    if (n > exponent + 1) {
      *p++ = '.';
      put(digits + exponent + 1, n - exponent - 1);
    }
  } else if (exponent < 0 && exponent >= -4) {
    put("0.0000", 1 - exponent);
    put(digits, n);
  } else {
    *p++ = digits[0];
    if (n > 1) {
      *p++ = '.';
      put(digits + 1, n - 1);
    }
    *p++ = 'e';
    *p++ = exponent < 0 ? '-' : '+';
    int e = std::abs(exponent);
    if (e >= 100) *p++ = static_cast<char>('0' + e / 100);
    *p++ = static_cast<char>('0' + e / 10 % 10);
    *p++ = static_cast<char>('0' + e % 10);
  }
  return p;
}

// The stream's default number format: %g with precision 6.
char* format_number(char* p, double x) {
  if (char* end = format_number_quickly(p, x)) return end;
  return std::to_chars(p, p + number_room, x, std::chars_format::general, 6).ptr;
}
char* format_value(char* p, double x) { return format_number(p, x); }
char* format_value(char* p, const cplx& z) {
  *p++ = '(';
  p = format_number(p, z.real());
  *p++ = ',';
  p = format_number(p, z.imag());
  *p++ = ')';
  return p;
}

// One value right-aligned in its field, then a blank.
template <typename T>
char* put_value(char* p, const T& value) {
  char text[2 * number_room + 3];
  const std::size_t n = static_cast<std::size_t>(format_value(text, value) - text);
  const std::size_t fill = n < field_width ? field_width - n : 0;
  std::memset(p, ' ', fill);
  std::memcpy(p + fill, text, n);
  p[fill + n] = ' ';
  return p + fill + n + 1;
}

char* put_line_break(char* p) {
  std::memcpy(p, line_break, line_break_chars);
  return p + line_break_chars;
}

// Calls run(first, stride, length) for the runs of the last index that make
// up the values with storage-order positions [first, last).
template <typename T, int N, typename F>
void for_each_run(const blitz::Array<T, N>& a, long long first, long long last, F&& run) {
  const long long length = a.extent(N - 1);
  blitz::TinyVector<int, N> index;
  long long rest = first / length;
  for (int d = N - 2; d >= 0; --d) {
    index(d) = a.lbound(d) + static_cast<int>(rest % a.extent(d));
    rest /= a.extent(d);
  }
  long long k = first % length;
  for (long long i = first; i < last;) {
    index(N - 1) = a.lbound(N - 1) + static_cast<int>(k);
    const long long n = std::min(last - i, length - k);
    run(&a(index), static_cast<long long>(a.stride(N - 1)), n);
    i += n;
    k = 0;
    for (int d = N - 2; d >= 0; --d) {
      if (++index(d) <= a.ubound(d)) break;
      index(d) = a.lbound(d);
    }
  }
}

// The text of the values at storage-order positions [first, last) at p; the
// end of the text. Lines break after every seventh value of a count that runs
// over the whole array (ranks 1 and 3) or restarts with every row (rank 2,
// which also breaks the line once more after every row but the last).
template <typename T, int N>
char* format_values(char* p, const blitz::Array<T, N>& a, long long first, long long last) {
  const long long total = static_cast<long long>(a.numElements());
  const long long row_length = N == 2 ? a.extent(1) : total;
  long long in_row = first % row_length;
  long long i = first;
  for_each_run(a, first, last, [&](const T* values, long long stride, long long n) {
    for (long long k = 0; k < n; ++k, ++i) {
      p = put_value(p, values[k * stride]);
      if (++in_row % values_per_line == 0) p = put_line_break(p);
      if (in_row == row_length) {
        if (i + 1 < total) p = put_line_break(p);
        in_row = 0;
      }
    }
  });
  return p;
}

// Hands text to the stream. A stream that throws (exceptions switched on)
// keeps its exception until the threads are done; the text after it is
// dropped.
class stream_writer {
 public:
  explicit stream_writer(std::ostream& out) : out_(out) {}
  void write(const char* text, std::size_t n) {
    if (failure_) return;
    try {
      out_.write(text, static_cast<std::streamsize>(n));
    } catch (...) {
      failure_ = std::current_exception();
    }
  }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::ostream& out_;
  std::exception_ptr failure_;
};

// Each thread formats some chunks of every block, so that a slow thread
// holds up little.
constexpr long long slots_per_thread = 4;

// The values in chunks, formatted by all threads into one block of slots
// while the block before is handed to the stream, so that the text keeps its
// order and the stream never waits for the formatting of the whole array.
template <typename T, int N>
void write_values(stream_writer& writer, const blitz::Array<T, N>& a) {
  const long long total = static_cast<long long>(a.numElements());
  const long long chunk = std::clamp(split.write_chunk_values, 1LL, total);
  const long long chunks = (total + chunk - 1) / chunk;
  const int threads = thread_count(total);
  const long long slots = threads == 1 ? 1 : std::min(chunks, threads * slots_per_thread);
  const long long blocks = (chunks + slots - 1) / slots;
  const long long sets = blocks > 1 ? 2 : 1;
  const std::size_t capacity = static_cast<std::size_t>(chunk) * max_entry_chars<T>();
  const char_block buffer(static_cast<std::size_t>(sets * slots) * capacity);
  std::vector<std::size_t> used(static_cast<std::size_t>(sets * slots));
  const auto slot_text = [&](long long block, long long s) {
    return buffer.data() + static_cast<std::size_t>((block % sets) * slots + s) * capacity;
  };
  const auto slot_used = [&](long long block, long long s) -> std::size_t& {
    return used[static_cast<std::size_t>((block % sets) * slots + s)];
  };
  const auto slots_in = [&](long long block) { return std::min(slots, chunks - block * slots); };
  const auto format_slot = [&](long long block, long long s) {
    const long long first = (block * slots + s) * chunk;
    char* text = slot_text(block, s);
    slot_used(block, s) =
        static_cast<std::size_t>(format_values(text, a, first, std::min(total, first + chunk)) - text);
  };
  // The slots' texts closed up into one run: one large write costs the file
  // system far less than many small ones.
  const auto write_block = [&](long long block) {
    char* const run = slot_text(block, 0);
    std::size_t length = slot_used(block, 0);
    for (long long s = 1; s < slots_in(block); ++s) {
      std::memmove(run + length, slot_text(block, s), slot_used(block, s));
      length += slot_used(block, s);
    }
    writer.write(run, length);
  };

  if (threads == 1) {
    for (long long block = 0; block < blocks; ++block) {
      for (long long s = 0; s < slots_in(block); ++s) format_slot(block, s);
      write_block(block);
    }
    return;
  }
#pragma omp parallel num_threads(threads)
  for (long long block = 0; block <= blocks; ++block) {
#pragma omp single nowait
    if (block > 0) write_block(block - 1);
    if (block < blocks) {
#pragma omp for schedule(dynamic, 1)
      for (long long s = 0; s < slots_in(block); ++s) format_slot(block, s);
    }
  }
}

// `text` n times, in pieces of bounded size.
void write_repeated(stream_writer& writer, const std::string& text, long long n) {
  constexpr long long per_piece = 4096;
  std::string piece;
  for (long long k = 0; k < std::min(n, per_piece); ++k) piece += text;
  for (long long done = 0; done < n; done += per_piece) {
    const long long k = std::min(per_piece, n - done);
    writer.write(piece.data(), static_cast<std::size_t>(k) * text.size());
  }
}

template <typename T, int N>
void write_any(std::ostream& out, const blitz::Array<T, N>& a) {
  stream_writer writer(out);
  std::string head;
  for (int d = 0; d < N; ++d) {
    if (d > 0) head += " x ";
    head += std::to_string(a.extent(d));
  }
  head += N == 1 ? "\n [ " : "\n[ ";
  writer.write(head.data(), head.size());
  if (a.size() > 0) {
    write_values(writer, a);
  } else if (N == 2 && a.extent(0) > 1) {
    // No values, but rank 2 still marks its empty rows. (An empty rank-3
    // array may announce billions of empty rows, which are not walked.)
    write_repeated(writer, line_break, a.extent(0) - 1);
  }
  const std::string tail = N == 1 ? " ]" : "]\n";
  writer.write(tail.data(), tail.size());
  writer.rethrow();
}

// ---------------------------------------------------------------- reading: numbers

using status = array_read_status;

// Blank, tab, line break, vertical tab, form feed, carriage return.
bool is_space(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

// What may follow a number: a separator of the text.
bool ends_number(char c) { return is_space(c) || c == ',' || c == ')' || c == ']'; }

const char* skip_spaces(const char* p, const char* limit) {
  while (p < limit && is_space(*p)) ++p;
  return p;
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The numbers of the writer's text, [-]digits[.digits][e[+-]digits] with at
// most 19 digits before the exponent, read the quick way: when the digits
// make an integer m <= 2^53 and the power of ten 10^e is exact (|e| <= 22),
// one multiplication or division of exact operands gives the correctly
// rounded value, which is what from_chars gives. False for anything else
// (more digits, a far exponent, "inf", an exponent without digits), which
// from_chars reads.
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

// A real number as the stream reads one: optional sign (from_chars itself
// takes no '+'), then the digits.
std::from_chars_result parse_number(const char* first, const char* last, double& x) {
  if (first < last && *first == '+') {
    ++first;
    if (first < last && (*first == '-' || *first == '+')) return {first, std::errc::invalid_argument};
  }
  if (const char* end = nullptr; parse_plain_number(first, last, x, end)) return {end, std::errc()};
  std::from_chars_result r = std::from_chars(first, last, x, std::chars_format::general);
  if (r.ec == std::errc::result_out_of_range) {
    // The stream reads a number too small for a double as its nearest value,
    // a zero of its sign; only one too large fails.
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
// visible text: it ends within a few characters of it ("1e", "1e-",
// "infin"), or in the open character sequence of a "nan(...)".
bool parse_may_be_cut(const char* stop, const char* limit, bool text_ends) {
  if (text_ends) return false;
  if (limit - stop <= longest_cut_tail) return true;
  if (*stop != '(') return false;
  return std::all_of(stop + 1, limit, is_nan_sequence_char);
}

// Scanning a value in the visible part [p, limit) of the text: a result, or
// more_text when the characters beyond `limit` could change it.
enum class scan { ok, short_data, bad_value, more_text };

status as_status(scan s) { return s == scan::bad_value ? status::bad_value : status::short_data; }

scan at_limit(bool text_ends) { return text_ends ? scan::short_data : scan::more_text; }

// Scanning moves p as reading in turn takes the characters: on ok past what
// was read; on short_data or bad_value to where reading stops (past the
// blanks, before what cannot be read, past a wrong separator); on more_text
// p says nothing.
scan scan_real(const char*& p, const char* limit, bool text_ends, double& x) {
  p = skip_spaces(p, limit);
  if (p == limit) return at_limit(text_ends);
  const std::from_chars_result r = parse_number(p, limit, x);
  if (parse_may_be_cut(r.ptr, limit, text_ends)) return scan::more_text;
  if (r.ec != std::errc()) return scan::bad_value;
  if (r.ptr < limit && !ends_number(*r.ptr)) return scan::bad_value;
  p = r.ptr;
  return scan::ok;
}

// A value: a real number, or "(re,im)" or "(re)"; blanks may stand between
// the parts.
scan scan_value(const char*& p, const char* limit, bool text_ends, cplx& z) {
  p = skip_spaces(p, limit);
  if (p == limit) return at_limit(text_ends);
  if (*p == ']') return scan::short_data;
  double re = 0;
  double im = 0;
  if (*p != '(') {
    if (const scan s = scan_real(p, limit, text_ends, re); s != scan::ok) return s;
  } else {
    if (const scan s = scan_real(++p, limit, text_ends, re); s != scan::ok) return s;
    p = skip_spaces(p, limit);
    if (p == limit) return at_limit(text_ends);
    const char separator = *p++;
    if (separator == ',') {
      if (const scan s = scan_real(p, limit, text_ends, im); s != scan::ok) return s;
      p = skip_spaces(p, limit);
      if (p == limit) return at_limit(text_ends);
      if (*p != ')') return scan::bad_value;
      ++p;
    } else if (separator != ')') {
      return scan::bad_value;
    }
  }
  z = {re, im};
  return scan::ok;
}

// ---------------------------------------------------------------- reading: the extents line

// The stream's characters one at a time, straight from its buffer, so that
// nothing beyond the characters used is taken. A buffer whose reading fails
// (a directory opened as a file, an I/O error) throws; the text ends there.
class char_reader {
 public:
  explicit char_reader(std::streambuf& buf) : buf_(buf) {}
  int peek() {
    return guarded([this] { return buf_.sgetc(); });
  }
  void take() {
    guarded([this] { return buf_.sbumpc(); });
  }
  void skip_spaces() {
    for (int c = peek(); c >= 0 && is_space(static_cast<char>(c)); c = peek()) take();
  }
  // Gives the last n characters taken back to a stream that can seek.
  void put_back(std::size_t n) {
    if (n > 0 && !failed_)
      buf_.pubseekoff(-static_cast<std::streamoff>(n), std::ios_base::cur, std::ios_base::in);
  }

 private:
  template <typename F>
  int guarded(F read) {
    if (failed_) return -1;
    try {
      return static_cast<int>(read());
    } catch (const std::exception&) {
      failed_ = true;
      return -1;
    }
  }
  std::streambuf& buf_;
  bool failed_ = false;
};

// An extent as the stream reads an integer: an optional sign, then digits,
// at most `largest`; a non-negative one too large for a long long reads as
// LLONG_MAX when that is allowed. An extent that cannot be read is given
// back, so that reading stops before it.
bool read_extent(char_reader& in, long long largest, long long& extent) {
  in.skip_spaces();
  std::string token;
  int c = in.peek();
  if (c == '+' || c == '-') {
    token += static_cast<char>(c);
    in.take();
    c = in.peek();
  }
  for (; is_digit(c); c = in.peek()) {
    token += static_cast<char>(c);
    in.take();
  }
  const char* first = token.data() + (token.size() > 0 && token[0] == '+' ? 1 : 0);
  const char* last = token.data() + token.size();
  const std::from_chars_result r = std::from_chars(first, last, extent);
  if (r.ec == std::errc::result_out_of_range && *first != '-') extent = LLONG_MAX;
  const bool read = (r.ec == std::errc() || extent == LLONG_MAX) && r.ptr == last;
  if (read && extent >= 0 && extent <= largest) return true;
  in.put_back(token.size());
  return false;
}

// Extents joined by "x", then the "[": exactly `rank` of them, each at most
// `largest`, or (rank 0) any number of them. Reading stops at the first
// character that does not fit.
bool read_extents_line(char_reader& in, std::size_t rank, long long largest,
                       std::vector<long long>& extents) {
  for (;;) {
    long long extent = 0;
    if (!read_extent(in, largest, extent)) return false;
    extents.push_back(extent);
    const bool last = extents.size() == rank;
    in.skip_spaces();
    const int c = in.peek();
    if (c == '[' && (rank == 0 || last)) {
      in.take();
      return true;
    }
    if (c != 'x' || last) return false;
    in.take();
  }
}

// Element count of the extents, or -1 if it cannot be held in memory at all.
template <int N>
long long element_count(const blitz::TinyVector<int, N>& extents) {
  constexpr std::uint64_t limit = PTRDIFF_MAX / sizeof(cplx);
  std::uint64_t count = 1;
  for (int d = 0; d < N; ++d) {
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(extents(d)), &count) || count > limit) {
      return -1;
    }
  }
  return static_cast<long long>(count);
}

// ---------------------------------------------------------------- reading: the text

// The stream's text from where reading starts, taken in large blocks from its
// buffer. On release a seekable stream is set back to just after the text
// used; from a stream that cannot seek, the rest of the block read is lost.
class text_source {
 public:
  explicit text_source(std::istream& in) : in_(in) {
    std::streambuf& buf = *in.rdbuf();
    start_ = buf.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    std::size_t first_block = unknown_length_block;
    if (start_ != std::streampos(-1)) {
      const std::streampos end = buf.pubseekoff(0, std::ios_base::end, std::ios_base::in);
      if (end != std::streampos(-1) && buf.pubseekpos(start_, std::ios_base::in) == start_) {
        stream_size_ = static_cast<long long>(end - start_);
        first_block = static_cast<std::size_t>(std::clamp<long long>(stream_size_, 64, max_first_block));
      }
    }
    buffer_ = std::make_unique<char_block>(first_block);
  }
  ~text_source() {
    if (stream_size_ >= 0) in_.rdbuf()->pubseekpos(start_ + std::streamoff(offset()), std::ios_base::in);
  }
  text_source(const text_source&) = delete;
  text_source& operator=(const text_source&) = delete;

  // Skips whitespace; the next character, or -1 at the end of the text.
  int next_non_space() {
    for (;;) {
      while (pos_ < end_ && is_space(text()[pos_])) ++pos_;
      if (pos_ < end_) return static_cast<unsigned char>(text()[pos_]);
      if (!fill(0)) return -1;
    }
  }
  void skip() { ++pos_; }

  // Makes at least n characters visible unless the text ends first. Throws
  // std::bad_alloc.
  void ensure(std::size_t n) {
    while (end_ - pos_ < n && fill(n)) {
    }
  }
  // Room for n characters from the cursor on, without reading any. Throws
  // std::bad_alloc.
  void reserve(std::size_t n) {
    if (buffer_->size() - pos_ < n) move_to_block(n);
  }
  // Reads at most n more characters into the room behind the visible text,
  // without moving it; how many came (0 at the end of the text).
  std::size_t read_more(std::size_t n) {
    n = std::min(n, buffer_->size() - end_);
    if (at_end_ || n == 0) return 0;
    std::streamsize got = 0;
    try {
      got = in_.rdbuf()->sgetn(text() + end_, static_cast<std::streamsize>(n));
    } catch (const std::exception&) {
      // A file buffer throws when reading itself fails (a directory, an I/O
      // error): the text ends there.
    }
    if (got <= 0) {
      at_end_ = true;
      return 0;
    }
    end_ += static_cast<std::size_t>(got);
    return static_cast<std::size_t>(got);
  }
  const char* cursor() const { return text() + pos_; }
  const char* limit() const { return text() + end_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - text()); }
  std::size_t visible() const { return end_ - pos_; }
  bool stream_ended() const { return at_end_; }
  // Characters taken from the text so far.
  std::uint64_t offset() const { return dropped_ + pos_; }

  // Characters left in the stream from the cursor on, or -1 if unknown.
  long long remaining() const {
    return stream_size_ < 0 ? -1 : stream_size_ - static_cast<long long>(offset());
  }

 private:
  static constexpr std::size_t unknown_length_block = std::size_t{1} << 12;
  static constexpr long long max_first_block = 1 << 18;

  const char* text() const { return buffer_->data(); }
  char* text() { return buffer_->data(); }

  // Reads more of the stream, with room for `wanted` visible characters.
  bool fill(std::size_t wanted) {
    if (at_end_) return false;
    std::size_t size = buffer_->size();
    // The text of a stream of known length is there, so the buffer takes
    // all that is wanted at once; from a pipe it only doubles when it is full
    // of text not yet used.
    if (stream_size_ >= 0 && wanted > size) size = wanted;
    const std::size_t live = end_ - pos_;
    if (end_ == size && live == size) size *= 2;
    if (size != buffer_->size()) {
      move_to_block(size);
    } else if (end_ == size) {
      std::memmove(text(), text() + pos_, live);
      drop_used(live);
    }
    return read_more(size - end_) > 0;
  }

  // Moves the text not yet used to the start of a new block of `size`.
  void move_to_block(std::size_t size) {
    const std::size_t live = end_ - pos_;
    auto block = std::make_unique<char_block>(size);
    std::memcpy(block->data(), text() + pos_, live);
    buffer_ = std::move(block);
    drop_used(live);
  }

  // The used text before the cursor is gone; the live text stands at the start.
  void drop_used(std::size_t live) {
    dropped_ += pos_;
    pos_ = 0;
    end_ = live;
  }

  std::istream& in_;
  std::unique_ptr<char_block> buffer_;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t dropped_ = 0;
  bool at_end_ = false;
  std::streampos start_ = std::streampos(-1);
  long long stream_size_ = -1;
};

// Skips whitespace and takes one character, which must be the expected one.
status expect(text_source& src, char expected, status at_end, status otherwise) {
  const int c = src.next_non_space();
  if (c < 0) return at_end;
  if (c != static_cast<unsigned char>(expected)) return otherwise;
  src.skip();
  return status::ok;
}

// Where the values go: the array's own storage, sized beforehand, or (from a
// stream of unknown length) a vector that grows with the values found.
class value_sink {
 public:
  explicit value_sink(cplx* storage) : storage_(storage) {}
  explicit value_sink(std::vector<cplx>& gathered) : gathered_(&gathered) {}

  // Room for the values with index below n; false when memory runs out.
  bool make_room(long long n) {
    if (storage_ != nullptr || static_cast<long long>(gathered_->size()) >= n) return true;
    try {
      gathered_->resize(static_cast<std::size_t>(n));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  cplx* data() const { return storage_ != nullptr ? storage_ : gathered_->data(); }
  bool has_fixed_storage() const { return storage_ != nullptr; }

 private:
  cplx* storage_ = nullptr;
  std::vector<cplx>* gathered_ = nullptr;
};

// Values one after the other from the cursor, at least one, until `count`
// values are in or the cursor has passed `until`.
status read_values_in_turn(text_source& src, value_sink& sink, long long& done, long long count,
                           std::uint64_t until) {
  do {
    if (src.next_non_space() < 0) return status::short_data;
    cplx z;
    for (;;) {
      const char* p = src.cursor();
      const scan s = scan_value(p, src.limit(), src.stream_ended(), z);
      if (s == scan::more_text) {
        src.ensure(2 * src.visible() + 256);
        continue;
      }
      src.move_to(p);
      if (s != scan::ok) return as_status(s);
      break;
    }
    if (!sink.make_room(done + 1)) return status::bad_extents;
    sink.data()[done++] = z;
  } while (done < count && src.offset() < until);
  return status::ok;
}

// ---------------------------------------------------------------- reading: values on all cores
//
// A block of text is cut into chunks, each starting at a guessed value start
// (a character after a blank). A thread counts the guessed value starts of a
// chunk; the counts of the chunks before it place the chunk's values in the
// array, and the thread reads them there. A chunk is taken only if the chunk
// before it ended exactly where it began and it read as many values as it
// counted; from the first chunk that cannot be vouched for (a value with
// blanks inside, a malformed value, the text's end) reading goes on one value
// after the other, so values, status and position are those of reading in
// turn, whatever the number of threads.

constexpr long long chunks_per_thread = 4;
// Text after a chunk's end that its last value may take.
constexpr std::size_t chunk_lookahead = 1024;
// Enough text for one value of the writer's text and its line breaks.
constexpr long long chars_per_value = 48;

struct alignas(64) chunk {
  const char* start;           // the guessed first value start
  const char* next;            // the next chunk's start (or the block's end)
  long long counted = 0;       // value starts in [start, next), up to a "]"
  long long offset = 0;        // index of its first value
  long long read = 0;          // values read
  const char* stop = nullptr;  // the value start at which reading stopped
  enum class end { next_chunk, closing, all_values, unsure } how = end::unsure;
  std::atomic<bool> is_counted{false};  // counted holds the count
};

// Guessed value starts up to the first "]": the first non-blank, and every
// non-blank after a blank.
long long count_value_starts(const char* first, const char* last) {
  if (const void* bracket = std::memchr(first, ']', static_cast<std::size_t>(last - first))) {
    last = static_cast<const char*>(bracket);
  }
  if (first == last) return 0;
  long long n = is_space(*first) ? 0 : 1;
  for (const char* p = first + 1; p < last; ++p)
    n += static_cast<int>(is_space(p[-1])) & static_cast<int>(!is_space(*p));
  return n;
}

// Reads the values of one chunk into their places. The chunk's record is
// written once at the end: chunks of neighbouring threads share cache lines.
void read_chunk(chunk& c, const char* limit, bool text_ends, cplx* values, long long count) {
  const long long room = std::clamp(count - c.offset, 0LL, c.counted);
  cplx* const first = values + c.offset;
  const char* const next = c.next;
  const char* p = c.start;
  long long read = 0;
  chunk::end how = chunk::end::unsure;
  try {
    for (;;) {
      p = skip_spaces(p, limit);
      if (p >= next) {
        how = chunk::end::next_chunk;
        break;
      }
      if (*p == ']') {
        how = chunk::end::closing;
        break;
      }
      if (read == room) {
        if (c.offset + read == count) how = chunk::end::all_values;
        break;
      }
      if (scan_value(p, limit, text_ends, first[read]) != scan::ok) break;
      ++read;
    }
  } catch (const std::exception&) {
    // Reading in turn meets the same value again and answers for it.
  }
  c.read = read;
  c.how = how;
  c.stop = p;
}

// Whether the chunk read what its count promised.
bool vouched(const chunk& c) {
  switch (c.how) {
    case chunk::end::next_chunk:
    case chunk::end::closing:
      return c.read == c.counted;
    case chunk::end::all_values:
      return true;
    case chunk::end::unsure:
      break;
  }
  return false;
}

struct block_result {
  bool out_of_memory = false;
  std::uint64_t until = 0;  // the offset of the block's end
};

// Waits until ready() holds: a short spin, then giving the processor away
// between looks, so that a waiting thread holds up no other.
template <typename F>
void wait_until(F ready) {
  for (int round = 0; !ready(); ++round) {
    if (round >= 64) std::this_thread::yield();
  }
}

// Text that one thread reads into a block while the others look at what has
// arrived. The characters before the arrived ones never change again.
class arriving_text {
 public:
  arriving_text(const char* first, std::size_t arrived, bool finished)
      : first_(first), arrived_(arrived), finished_(finished) {}

  // Waits until the text before p has arrived, or all that will; the end of
  // what has arrived.
  const char* wait_for(const char* p) const {
    const char* arrived = nullptr;
    wait_until([&] {
      const bool finished = finished_.load(std::memory_order_acquire);
      arrived = first_ + arrived_.load(std::memory_order_acquire);
      return arrived >= p || finished;
    });
    return arrived;
  }
  void arrive(std::size_t n) { arrived_.store(n, std::memory_order_release); }
  void finish() { finished_.store(true, std::memory_order_release); }

 private:
  const char* first_;
  std::atomic<std::size_t> arrived_;
  std::atomic<bool> finished_;
};

// The first guessed value start after the token at p, before end (end if
// none), the text waited for as it is scanned.
const char* guessed_start_from(const char* p, const char* end, const arriving_text& text) {
  bool in_token = true;
  while (p < end) {
    const char* arrived = std::min(text.wait_for(p + 1), end);
    if (arrived <= p) return end;
    for (; p < arrived; ++p) {
      const bool space = is_space(*p);
      if (!in_token && !space) return p;
      in_token = in_token && !space;
    }
  }
  return end;
}

// Counts chunk k over [first, end): its start and its end are the guessed
// value starts after even shares of the text.
void count_chunk(std::vector<chunk>& chunks, std::size_t k, const char* first, const char* end,
                 const arriving_text& text) {
  const std::size_t length = static_cast<std::size_t>(end - first);
  const std::size_t n = chunks.size();
  chunk& c = chunks[k];
  c.start = k == 0 ? first : guessed_start_from(first + length * k / n, end, text);
  c.next = k + 1 == n ? end : guessed_start_from(first + length * (k + 1) / n, end, text);
  c.counted = count_value_starts(c.start, std::min(c.next, text.wait_for(c.next)));
}

// Takes the chunks in order as long as each can be vouched for; the values
// they hold count as read, and the cursor goes to where the last one stopped.
void take_vouched_chunks(const std::vector<chunk>& chunks, text_source& src, long long& done) {
  const char* resume = src.cursor();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const chunk& c = chunks[k];
    if (k > 0 && chunks[k - 1].stop != c.start) break;
    if (!vouched(c)) break;
    done += c.read;
    resume = c.stop;
    if (c.how != chunk::end::next_chunk) break;
  }
  src.move_to(resume);
}

// The text a block takes: enough for the values left, at most a block, and
// no more than a stream of known length holds.
std::size_t block_length(const text_source& src, long long values_left) {
  const long long max_block = static_cast<long long>(std::max<std::size_t>(split.read_block_chars, 1));
  const long long margin = static_cast<long long>(split.read_block_margin);
  long long wanted =
      values_left < max_block / chars_per_value ? values_left * chars_per_value + 2 * margin : max_block;
  wanted = std::min(wanted, max_block);
  if (src.remaining() >= 0) wanted = std::min(wanted, src.remaining());
  return static_cast<std::size_t>(wanted);
}

// Reads a block of values on all threads. From a stream of known length one
// thread reads the block's text piece by piece while the others count the
// chunks whose text has arrived; from a pipe the text is read first.
block_result read_block_in_parallel(text_source& src, value_sink& sink, long long& done, long long count,
                                    int threads) {
  block_result result;
  const bool known_length = src.remaining() >= 0;
  std::size_t length = std::max(block_length(src, count - done), src.visible());
  bool text_ends = false;
  try {
    if (known_length) {
      text_ends = static_cast<long long>(length) == src.remaining();
      // One character more, to learn that the text ends.
      src.reserve(std::max(length, src.visible()) + 1);
    } else {
      src.ensure(length);
      length = src.visible();
      text_ends = src.stream_ended();
    }
  } catch (const std::bad_alloc&) {
    // Too little memory for a whole block: the text is read in turn.
    result.until = UINT64_MAX;
    return result;
  }
  const char* first = src.cursor();
  // A block that the text goes on after ends some way before its text does,
  // so that its last values are seen whole.
  const std::size_t margin = text_ends ? 0 : std::min(length, split.read_block_margin);
  const char* end = first + (length - margin);
  result.until = src.offset() + (length - margin);
  const long long n_chunks =
      std::min(static_cast<long long>((length - margin) / std::max<std::size_t>(split.read_chunk_chars, 1)),
               threads * chunks_per_thread);
  if (n_chunks < 2) return result;
  std::vector<chunk> chunks(static_cast<std::size_t>(n_chunks));

  const bool reading = known_length && src.visible() < length + (text_ends ? 1 : 0);
  arriving_text text(first, std::min(src.visible(), length), !reading);
  bool room = true;
#pragma omp parallel num_threads(threads)
  {
    if (reading) {
#pragma omp single nowait
      {
        constexpr std::size_t piece = std::size_t{1} << 20;
        while (src.visible() < length && src.read_more(std::min(piece, length - src.visible())) > 0) {
          text.arrive(src.visible());
        }
        if (text_ends && src.visible() == length) src.read_more(1);
        text.finish();
      }
    }
    if (sink.has_fixed_storage()) {
      // Each chunk is read as soon as its text has arrived and the chunks
      // before it are counted. A thread takes its chunks in increasing order
      // and waits only for chunks before them, so every wait ends.
#pragma omp for schedule(monotonic : dynamic, 1) nowait
      for (long long k = 0; k < n_chunks; ++k) {
        chunk& c = chunks[static_cast<std::size_t>(k)];
        count_chunk(chunks, static_cast<std::size_t>(k), first, end, text);
        c.is_counted.store(true, std::memory_order_release);
        c.offset = done;
        for (long long j = 0; j < k; ++j) {
          const chunk& before = chunks[static_cast<std::size_t>(j)];
          wait_until([&] { return before.is_counted.load(std::memory_order_acquire); });
          c.offset += before.counted;
        }
        // The chunk's last value may run past its end: some text after it
        // is waited for too.
        const std::size_t after = length - static_cast<std::size_t>(c.next - first);
        const char* limit = text.wait_for(c.next + std::min(chunk_lookahead, after));
        read_chunk(c, limit, text_ends && limit == first + length, sink.data(), count);
      }
    } else {
      // Values gathered from a pipe: the vector takes its room for all the
      // block's values before any is read into it.
#pragma omp for schedule(dynamic, 1)
      for (long long k = 0; k < n_chunks; ++k)
        count_chunk(chunks, static_cast<std::size_t>(k), first, end, text);
#pragma omp single
      {
        long long counted = done;
        for (const chunk& c : chunks) counted += c.counted;
        room = sink.make_room(std::min(counted, count));
      }
      if (room) {
#pragma omp for schedule(dynamic, 1) nowait
        for (long long k = 0; k < n_chunks; ++k) {
          chunk& c = chunks[static_cast<std::size_t>(k)];
          c.offset = done;
          for (long long j = 0; j < k; ++j) c.offset += chunks[static_cast<std::size_t>(j)].counted;
          read_chunk(c, src.limit(), text_ends, sink.data(), count);
        }
      }
    }
  }
  if (!room) {
    result.out_of_memory = true;
    return result;
  }
  // A stream that held other text than its length promised (a file that
  // changed meanwhile) is read in turn.
  if (src.visible() != length || src.stream_ended() != text_ends) return result;
  take_vouched_chunks(chunks, src, done);
  return result;
}

// Reads `count` values into the sink: large runs on all cores, block by
// block, the rest and whatever the threads could not vouch for in turn.
status read_values(text_source& src, value_sink& sink, long long count) {
  long long done = 0;
  while (done < count) {
    std::uint64_t until = UINT64_MAX;
    const int threads = thread_count(count - done);
    if (threads > 1) {
      const long long before = done;
      const block_result block = read_block_in_parallel(src, sink, done, count, threads);
      if (block.out_of_memory) return status::bad_extents;
      if (done == count) break;
      until = block.until;
      if (done > before && src.offset() >= until) continue;
    }
    if (const status s = read_values_in_turn(src, sink, done, count, until); s != status::ok) return s;
  }
  return status::ok;
}

// A complex array of the given extents whose elements are left for the reader
// to write: no zero-filling, huge pages for large arrays, and each page first
// touched by the thread that reads its values. The array library releases the
// storage with delete[], which for an element without a destructor releases
// operator new[] storage.
template <int N>
bool allocate_for_reading(blitz::Array<cplx, N>& a, const blitz::TinyVector<int, N>& extents,
                          long long count) {
  if (count == 0) {
    try {
      a.reference(blitz::Array<cplx, N>(extents));
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }
  static_assert(std::is_trivially_destructible_v<cplx>);
  const std::size_t bytes = static_cast<std::size_t>(count) * sizeof(cplx);
  void* storage = ::operator new[](bytes, std::nothrow);
  if (storage == nullptr) return false;
  if (bytes >= huge_page_threshold) advise_huge_pages(storage, bytes);
  try {
    a.reference(blitz::Array<cplx, N>(static_cast<cplx*>(storage), extents, blitz::deleteDataWhenDone));
  } catch (const std::bad_alloc&) {
    ::operator delete[](storage);
    return false;
  }
  return true;
}

// A stream of unknown length (a pipe) cannot vouch for the extents it
// announces, so the values are gathered as they come and the array is made
// only once they are all there: a short text never claims the memory of its
// extents.
template <int N>
status read_values_of_unknown_length(text_source& src, blitz::Array<cplx, N>& a,
                                     const blitz::TinyVector<int, N>& extents, long long count) {
  std::vector<cplx> values;
  value_sink sink(values);
  if (const status s = read_values(src, sink, count); s != status::ok) return s;
  if (const status s = expect(src, ']', status::bad_value, status::bad_value); s != status::ok) return s;
  if (!allocate_for_reading(a, extents, count)) return status::bad_extents;
  std::copy(values.begin(), values.begin() + count, a.data());
  return status::ok;
}

template <int N>
status read_values_text(text_source& src, blitz::Array<cplx, N>& a,
                        const blitz::TinyVector<int, N>& extents) {
  const long long count = element_count(extents);
  if (count < 0) return status::bad_extents;
  const long long remaining = src.remaining();
  if (remaining < 0) return read_values_of_unknown_length(src, a, extents, count);
  // Every value takes at least two characters: a digit and a blank or the "]".
  if (remaining / 2 < count) return status::short_data;
  if (!allocate_for_reading(a, extents, count)) return status::bad_extents;
  value_sink sink(a.data());
  if (const status s = read_values(src, sink, count); s != status::ok) return s;
  return expect(src, ']', status::bad_value, status::bad_value);
}

template <int N>
status read_values_any(std::istream& in, const blitz::TinyVector<int, N>& extents, blitz::Array<cplx, N>& a) {
  a.free();
  const std::istream::sentry ready(in, true);
  if (!ready) return status::bad_extents;
  status s = status::ok;
  try {
    text_source src(in);
    s = read_values_text(src, a, extents);
  } catch (const std::bad_alloc&) {
    s = status::bad_extents;
  }
  if (s != status::ok) {
    a.free();
    in.setstate(std::ios_base::failbit);
  }
  return s;
}

// Reads the extents line like an array of rank N (none for rank 0): where
// the line does not fit, reading stops as the rank's reader stops.
status read_extents_as(std::istream& in, std::size_t rank, long long largest,
                       std::vector<long long>& extents) {
  extents.clear();
  const std::istream::sentry ready(in, true);
  if (!ready) return status::bad_extents;
  char_reader chars(*in.rdbuf());
  if (read_extents_line(chars, rank, largest, extents)) return status::ok;
  extents.clear();
  in.setstate(std::ios_base::failbit);
  return status::bad_extents;
}

template <int N>
status read_any(std::istream& in, blitz::Array<cplx, N>& a) {
  a.free();
  std::vector<long long> found;
  if (const status s = read_extents_as(in, N, INT_MAX, found); s != status::ok) return s;
  blitz::TinyVector<int, N> extents;
  for (int d = 0; d < N; ++d) extents(d) = static_cast<int>(found[static_cast<std::size_t>(d)]);
  return read_values_any(in, extents, a);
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

std::size_t array_reader_text_bytes() { return split.read_block_chars + 1; }

array_file_work_split default_array_file_work_split() { return default_split; }

void set_array_file_work_split(const array_file_work_split& new_split) { split = new_split; }

array_read_status read_array_extents(std::istream& in, std::vector<long long>& extents) {
  return read_extents_as(in, 0, LLONG_MAX, extents);
}

array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 1>& extents,
                                    blitz::Array<std::complex<double>, 1>& a) {
  return read_values_any(in, extents, a);
}
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 2>& extents,
                                    blitz::Array<std::complex<double>, 2>& a) {
  return read_values_any(in, extents, a);
}
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 3>& extents,
                                    blitz::Array<std::complex<double>, 3>& a) {
  return read_values_any(in, extents, a);
}
