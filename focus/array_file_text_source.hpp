// The array file text that the reader works on: taken from the stream's
// buffer in large blocks into a buffer of its own. The visible text runs
// from the cursor to the limit; the characters before the cursor are used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>

#include "focus/array_file_scan.hpp"

class text_source {
 public:
  // The first block of a stream of known length (a file, a string) holds at
  // most this much; a stream that cannot seek (a pipe) starts smaller.
  static constexpr std::size_t largest_first_block = std::size_t{1} << 18;

  // Throws std::bad_alloc.
  explicit text_source(std::istream& in);
  // A seekable stream is set back to just after the text used; from a pipe,
  // the rest of the text taken is lost.
  ~text_source();
  text_source(const text_source&) = delete;
  text_source& operator=(const text_source&) = delete;

  // Skips blanks; the next character, or -1 at the end of the text.
  int next_non_blank();
  // Takes the character at the cursor.
  void skip() { ++pos_; }

  // Makes at least n characters visible unless the text ends first. The
  // buffer grows to n at once for a stream of known length, by doubling for
  // a pipe. Throws std::bad_alloc.
  void ensure(std::size_t n);

  const char* cursor() const { return buffer_.get() + pos_; }
  const char* limit() const { return buffer_.get() + end_; }
  void move_to(const char* p) { pos_ = static_cast<std::size_t>(p - buffer_.get()); }
  std::size_t visible() const { return end_ - pos_; }
  // Whether the visible text runs to the end of the text.
  window_end end_of_window() const { return at_end_ ? window_end::text_ends : window_end::text_goes_on; }

  // Characters taken from the text so far.
  std::uint64_t offset() const { return dropped_ + pos_; }
  // Characters left in the stream from the cursor on, or -1 if unknown.
  long long remaining() const {
    return stream_size_ < 0 ? -1 : stream_size_ - static_cast<long long>(offset());
  }

 private:
  std::size_t size_for(std::size_t wanted) const;
  bool fill(std::size_t wanted);
  std::size_t read_more();
  void move_to_buffer(std::size_t size);

  std::istream& in_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  std::size_t end_ = 0;
  std::uint64_t dropped_ = 0;  // characters taken before the buffer's start
  bool at_end_ = false;
  std::streampos start_ = std::streampos(-1);
  long long stream_size_ = -1;
};
