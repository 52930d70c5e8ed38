// Reading array file texts: the extents line; then the text taken from the
// stream a window at a time, its values read in turn (or on several threads),
// and the closing bracket.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>
#include <istream>
#include <memory>
#include <new>

#include "focus/array_file.hpp"
#include "focus/array_file_scan.hpp"
#include "focus/array_file_work_sizes.hpp"

namespace array_file_detail {
namespace {

using cplx = std::complex<double>;
using status = array_read_status;

// A window's text for each value left: one value of the writer's text and
// its line breaks.
constexpr long long window_chars_per_value = 48;

// The text taken from the stream's buffer into a buffer of its own. The
// window runs from the cursor to just after the last blank taken, or to the
// end once the text has ended. In the end a seekable stream is set back to
// just after the text used; from a pipe, the rest of the text taken is lost.
class text_window {
 public:
  explicit text_window(std::streambuf& buf) : buf_(buf) {
    start_ = buf.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
    const std::streampos end = buf.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (start_ != std::streampos(-1) && end != std::streampos(-1) &&
        buf.pubseekpos(start_, std::ios_base::in) == start_)
      stream_size_ = static_cast<long long>(end - start_);
  }
  ~text_window() {
    if (stream_size_ >= 0) buf_.pubseekpos(start_ + std::streamoff(offset()), std::ios_base::in);
  }

  // Takes text until n characters stand after the cursor, or the text ends.
  void fill(std::size_t n) {
    while (end_ - pos_ < n && !at_end_) take(n);
    for (cut_ = end_; !at_end_ && cut_ > pos_ && !is_blank(buffer_[cut_ - 1]);) --cut_;
  }
  // Takes more text: the window grows unless the text has ended.
  void more() { fill(2 * (end_ - pos_) + 256); }

  const char* cursor() const { return buffer_.get() + pos_; }
  const char* limit() const { return buffer_.get() + cut_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - buffer_.get()); }
  window_end end() const { return at_end_ ? window_end::text_ends : window_end::text_goes_on; }
  // Characters used so far, and those left in the stream (-1 if unknown).
  std::uint64_t offset() const { return dropped_ + pos_; }
  long long remaining() const {
    return stream_size_ < 0 ? -1 : stream_size_ - static_cast<long long>(offset());
  }

 private:
  // One read into the buffer's room. A full buffer first has the text not
  // yet used moved to its start, or to a new buffer of `wanted` characters
  // if that text fills it.
  void take(std::size_t wanted) {
    if (end_ == size_) {
      const std::size_t live = end_ - pos_;
      if (pos_ == 0) {
        std::unique_ptr<char[]> buffer(new char[std::max(wanted, live + 1)]);
        std::copy(cursor(), cursor() + live, buffer.get());
        buffer_ = std::move(buffer);
        size_ = std::max(wanted, live + 1);
      } else {
        std::copy(cursor(), cursor() + live, buffer_.get());
      }
      dropped_ += pos_;
      pos_ = 0;
      end_ = live;
    }
    std::streamsize got = 0;
    try {
      got = buf_.sgetn(buffer_.get() + end_, static_cast<std::streamsize>(size_ - end_));
    } catch (const std::exception&) {
      // A file buffer throws when reading fails (an I/O error): the text ends.
    }
    at_end_ = got <= 0;
    end_ += static_cast<std::size_t>(std::max<std::streamsize>(got, 0));
  }

  std::streambuf& buf_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0, pos_ = 0, cut_ = 0, end_ = 0;
  std::uint64_t dropped_ = 0;  // characters taken before the buffer's start
  bool at_end_ = false;
  std::streampos start_;
  long long stream_size_ = -1;
};

// The values read, in storage made as the array library releases it (new[]
// of the element type, which sets them to zero) for the array to take over:
// sized for all values at once, or grown, at least doubling, as they come.
struct value_storage {
  long long count;
  bool all_at_once;
  long long room = 0;
  std::unique_ptr<cplx[]> values;

  // Room for the values with index below n, keeping those stored.
  cplx* make_room(long long n) {
    if (std::min(n, count) <= room) return values.get();
    const long long larger = all_at_once ? count : std::min(count, std::max(n, 2 * room));
    std::unique_ptr<cplx[]> storage(new cplx[static_cast<std::size_t>(larger)]);
    std::copy(values.get(), values.get() + room, storage.get());
    values = std::move(storage);
    room = larger;
    return values.get();
  }
};

// Scans the value at the cursor, taking more text while it runs past the
// window; p is where the scan stopped.
scan_result scan_at_cursor(text_window& text, const char*& p, cplx& value) {
  for (;;) {
    p = text.cursor();
    const scan_result s = scan_value(p, text.limit(), text.end(), value);
    if (s != scan_result::needs_more_text) return s;
    text.more();
  }
}

// Values one after the other, at least one, until `count` values are in or
// the cursor has passed `until`.
status read_in_turn(text_window& text, value_storage& storage, long long& done, long long count,
                    std::uint64_t until) {
  do {
    const char* p = nullptr;
    const scan_result s = scan_at_cursor(text, p, storage.make_room(done + 1)[done]);
    if (s != scan_result::ok) return s == scan_result::bad_value ? status::bad_value : status::short_data;
    text.move_to(p);
    ++done;
  } while (done < count && text.offset() < until);
  return status::ok;
}

// Reads `count` values and the closing "]", a window of at most a block at a
// time: on several threads where enough values are left, and in turn from
// where the threads could not account for the text. A seekable stream has
// its length checked first, so that extents the text cannot back claim no
// memory.
status read_values(text_window& text, value_storage& storage, long long count,
                   const array_file_work_sizes& sizes) {
  // Every value takes at least two characters: a digit and a blank or the "]".
  if (text.remaining() >= 0 && text.remaining() / 2 < count) return status::short_data;
  for (long long done = 0; done < count;) {
    const long long block = static_cast<long long>(sizes.chars_per_block);
    const long long left = count - done;
    text.fill(static_cast<std::size_t>(left < block / window_chars_per_value ? left * window_chars_per_value
                                                                             : block));
    const std::uint64_t until = text.offset() + static_cast<std::uint64_t>(text.limit() - text.cursor());
    if (const int threads = threads_for(count - done, sizes); threads > 1) {
      // Every token takes a character and a blank, or stands last.
      cplx* const values = storage.make_room(done + (text.limit() - text.cursor()) / 2 + 1);
      const long long before = done;
      text.move_to(read_window_in_parallel(text.cursor(), text.limit(), text.end(), values, done, count,
                                           threads, sizes.chars_per_chunk));
      if (done == count || (done > before && text.offset() >= until)) continue;
    }
    if (const status s = read_in_turn(text, storage, done, count, until); s != status::ok) return s;
  }
  // After the values only the "]" may stand: it stops a value short.
  const char* p = nullptr;
  cplx after_last;
  if (scan_at_cursor(text, p, after_last) != scan_result::short_data || p == text.limit())
    return status::bad_value;
  text.move_to(p + 1);
  return status::ok;
}

template <int N>
status read_values_any(std::istream& in, const blitz::TinyVector<int, N>& extents, blitz::Array<cplx, N>& a,
                       const array_file_work_sizes& sizes) {
  a.free();
  // The element count, unless no array can hold it.
  std::uint64_t count = 1;
  for (int d = 0; d < N && count <= PTRDIFF_MAX / sizeof(cplx); ++d)
    if (__builtin_mul_overflow(count, static_cast<std::uint64_t>(extents(d)), &count)) count = UINT64_MAX;
  status s = status::bad_extents;
  if (const std::istream::sentry ready(in, true); ready && count <= PTRDIFF_MAX / sizeof(cplx)) {
    try {
      text_window text(*in.rdbuf());
      value_storage storage{static_cast<long long>(count), text.remaining() >= 0, 0, nullptr};
      s = read_values(text, storage, storage.count, sizes);
      if (s == status::ok && count == 0) a.resize(extents);
      if (s == status::ok && count > 0) {
        a.reference(blitz::Array<cplx, N>(storage.values.get(), extents, blitz::deleteDataWhenDone));
        storage.values.release();
      }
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

}  // namespace

template <int N>
array_read_status read_array(std::istream& in, blitz::Array<cplx, N>& a, const array_file_work_sizes& sizes) {
  a.free();
  std::vector<long long> found;
  if (read_array_extents(in, found) == status::ok && found.size() == N &&
      *std::max_element(found.begin(), found.end()) <= INT_MAX) {
    blitz::TinyVector<int, N> extents;
    std::copy(found.begin(), found.end(), extents.begin());
    return read_values_any(in, extents, a, sizes);
  }
  in.setstate(std::ios_base::failbit);
  return status::bad_extents;
}

template array_read_status read_array(std::istream&, blitz::Array<cplx, 1>&, const array_file_work_sizes&);
template array_read_status read_array(std::istream&, blitz::Array<cplx, 2>&, const array_file_work_sizes&);
template array_read_status read_array(std::istream&, blitz::Array<cplx, 3>&, const array_file_work_sizes&);

}  // namespace array_file_detail

using array_file_detail::cplx;
using array_file_detail::default_work_sizes;
using array_file_detail::read_array;
using array_file_detail::read_values_any;

array_read_status read_array(std::istream& in, blitz::Array<cplx, 1>& a) {
  return read_array(in, a, default_work_sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 2>& a) {
  return read_array(in, a, default_work_sizes);
}
array_read_status read_array(std::istream& in, blitz::Array<cplx, 3>& a) {
  return read_array(in, a, default_work_sizes);
}

// Extents joined by "x", then the "[", each read as the stream reads an
// integer; one too large for a long long reads as LLONG_MAX.
array_read_status read_array_extents(std::istream& in, std::vector<long long>& extents) {
  extents.clear();
  for (;;) {
    long long extent = 0;
    in >> extent;
    if (in.fail() && extent == LLONG_MAX) in.clear(in.rdstate() & ~std::ios_base::failbit);
    char separator = 0;
    if (in.fail() || extent < 0 || !(in >> separator) || (separator != 'x' && separator != '[')) break;
    extents.push_back(extent);
    if (separator == '[') return array_read_status::ok;
  }
  extents.clear();
  in.setstate(std::ios_base::failbit);
  return array_read_status::bad_extents;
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

// The text buffer holds at most a block, and half a block to spare.
std::size_t array_reader_text_bytes() { return default_work_sizes.chars_per_block / 2 * 3; }
