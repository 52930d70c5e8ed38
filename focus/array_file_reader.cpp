// Reading array file texts: the extents line, then the values and the
// closing bracket, with a status for every way the text can fail and the
// stream left where reading stopped.
#include <charconv>
#include <climits>
#include <cstdint>
#include <exception>
#include <istream>
#include <new>
#include <string>
#include <system_error>

#include "focus/array_file.hpp"
#include "focus/array_file_parallel.hpp"
#include "focus/array_file_scan.hpp"
#include "focus/array_file_text_source.hpp"
#include "focus/array_file_value_storage.hpp"
#include "focus/array_file_work_sizes.hpp"

namespace {

using cplx = std::complex<double>;
using status = array_read_status;

// ---------------------------------------------------------------- the extents line

bool is_digit(int c) { return c >= '0' && c <= '9'; }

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
  void skip_blanks() {
    for (int c = peek(); c >= 0 && is_blank(static_cast<char>(c)); c = peek()) take();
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
  in.skip_blanks();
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
    in.skip_blanks();
    const int c = in.peek();
    if (c == '[' && (rank == 0 || last)) {
      in.take();
      return true;
    }
    if (c != 'x' || last) return false;
    in.take();
  }
}

// Reads the extents line like an array of rank N (any rank for 0): where the
// line does not fit, reading stops as the rank's reader stops.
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

// ---------------------------------------------------------------- the values

// Element count of the extents, or -1 if no array can hold it.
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

status status_of(scan_result s) {
  return s == scan_result::bad_value ? status::bad_value : status::short_data;
}

// Values one after the other from the cursor, at least one, until `count`
// values are in or the cursor has passed `until`.
status read_values_in_turn(text_source& src, value_storage& storage, long long& done, long long count,
                           std::uint64_t until) {
  do {
    storage.make_room(done + 1);
    if (src.next_non_blank() < 0) return status::short_data;
    cplx z;
    for (;;) {
      const char* p = src.cursor();
      const scan_result s = scan_value(p, src.limit(), src.end_of_window(), z);
      if (s == scan_result::needs_more_text) {
        src.ensure(2 * src.visible() + 256);
        continue;
      }
      src.move_to(p);
      if (s != scan_result::ok) return status_of(s);
      break;
    }
    storage.data()[done++] = z;
  } while (done < count && src.offset() < until);
  return status::ok;
}

// Reads `count` values: large runs block by block on several threads, the
// rest, and whatever the threads could not account for, in turn.
status read_values(text_source& src, value_storage& storage, long long count,
                   const array_file_work_sizes& sizes) {
  long long done = 0;
  while (done < count) {
    std::uint64_t until = UINT64_MAX;
    const int threads = threads_for(count - done, sizes);
    if (threads > 1) {
      const long long before = done;
      until = read_block_in_parallel(src, storage, done, count, threads, sizes);
      if (done == count) break;
      if (done > before && src.offset() >= until) continue;
    }
    if (const status s = read_values_in_turn(src, storage, done, count, until); s != status::ok) return s;
  }
  return status::ok;
}

// The values and the closing "]" into an array of the given extents. A
// seekable stream has its length checked first, so that extents the text
// cannot back claim no memory; from a pipe the values are gathered as they
// come. Throws std::bad_alloc.
template <int N>
status read_values_text(text_source& src, const blitz::TinyVector<int, N>& extents, blitz::Array<cplx, N>& a,
                        const array_file_work_sizes& sizes) {
  const long long count = element_count(extents);
  if (count < 0) return status::bad_extents;
  const long long remaining = src.remaining();
  // Every value takes at least two characters: a digit and a blank or the "]".
  if (remaining >= 0 && remaining / 2 < count) return status::short_data;
  value_storage storage(count, remaining >= 0 ? value_storage::sizing::all_values_at_once
                                              : value_storage::sizing::as_values_are_found);
  if (const status s = read_values(src, storage, count, sizes); s != status::ok) return s;
  const int c = src.next_non_blank();
  if (c != ']') return status::bad_value;
  src.skip();
  storage.give_to(a, extents);
  return status::ok;
}

// A program's new handler (one that ends the run, say) set aside for the
// object's lifetime, so that memory running out throws std::bad_alloc.
// Other threads that allocate meanwhile see no handler either.
class new_handler_set_aside {
 public:
  new_handler_set_aside() : handler_(std::set_new_handler(nullptr)) {}
  ~new_handler_set_aside() { std::set_new_handler(handler_); }
  new_handler_set_aside(const new_handler_set_aside&) = delete;
  new_handler_set_aside& operator=(const new_handler_set_aside&) = delete;

 private:
  std::new_handler handler_;
};

template <int N>
status read_values_any(std::istream& in, const blitz::TinyVector<int, N>& extents, blitz::Array<cplx, N>& a,
                       const array_file_work_sizes& sizes) {
  a.free();
  const std::istream::sentry ready(in, true);
  if (!ready) return status::bad_extents;
  status s = status::ok;
  {
    const new_handler_set_aside no_handler;
    try {
      text_source src(in);
      s = read_values_text(src, extents, a, sizes);
    } catch (const std::bad_alloc&) {
      s = status::out_of_memory;
    }
  }
  if (s != status::ok) {
    a.free();
    in.setstate(std::ios_base::failbit);
  }
  return s;
}

template <int N>
status read_any(std::istream& in, blitz::Array<cplx, N>& a, const array_file_work_sizes& sizes) {
  a.free();
  std::vector<long long> found;
  if (const status s = read_extents_as(in, N, INT_MAX, found); s != status::ok) return s;
  blitz::TinyVector<int, N> extents;
  for (int d = 0; d < N; ++d) extents(d) = static_cast<int>(found[static_cast<std::size_t>(d)]);
  return read_values_any(in, extents, a, sizes);
}

}  // namespace

array_read_status read_array(std::istream& in, blitz::Array<cplx, 1>& a) {
  return read_any(in, a, default_work_sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 2>& a) {
  return read_any(in, a, default_work_sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 3>& a) {
  return read_any(in, a, default_work_sizes);
}

array_read_status read_array(std::istream& in, blitz::Array<cplx, 1>& a, const array_file_work_sizes& sizes) {
  return read_any(in, a, sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 2>& a, const array_file_work_sizes& sizes) {
  return read_any(in, a, sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 3>& a, const array_file_work_sizes& sizes) {
  return read_any(in, a, sizes);
}

array_read_status read_array_extents(std::istream& in, std::vector<long long>& extents) {
  return read_extents_as(in, 0, LLONG_MAX, extents);
}

array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 1>& extents,
                                    blitz::Array<cplx, 1>& a) {
  return read_values_any(in, extents, a, default_work_sizes);
}
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 2>& extents,
                                    blitz::Array<cplx, 2>& a) {
  return read_values_any(in, extents, a, default_work_sizes);
}
array_read_status read_array_values(std::istream& in, const blitz::TinyVector<int, 3>& extents,
                                    blitz::Array<cplx, 3>& a) {
  return read_values_any(in, extents, a, default_work_sizes);
}

// A stream of known length takes a first buffer of at most a sixteenth of a
// block, then one of a block. A pipe's buffer doubles from 4 kB up to a
// block, a power of two: the last buffer but one is half a block.
static_assert((default_work_sizes.chars_per_block & (default_work_sizes.chars_per_block - 1)) == 0 &&
              text_source::largest_first_block <= default_work_sizes.chars_per_block / 16);
std::size_t array_reader_text_bytes() { return default_work_sizes.chars_per_block / 2 * 3; }
