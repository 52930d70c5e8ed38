// The array file text taken from the stream in large blocks.
#include "focus/array_file_text_source.hpp"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// The first block of a pipe's text.
constexpr std::size_t pipe_first_block = std::size_t{1} << 12;

}  // namespace

text_source::text_source(std::istream& in) : in_(in) {
  std::streambuf& buf = *in.rdbuf();
  start_ = buf.pubseekoff(0, std::ios_base::cur, std::ios_base::in);
  std::size_t first_block = pipe_first_block;
  if (start_ != std::streampos(-1)) {
    const std::streampos end = buf.pubseekoff(0, std::ios_base::end, std::ios_base::in);
    if (end != std::streampos(-1) && buf.pubseekpos(start_, std::ios_base::in) == start_) {
      stream_size_ = static_cast<long long>(end - start_);
      first_block = static_cast<std::size_t>(
          std::clamp<long long>(stream_size_ + 1, 64, static_cast<long long>(largest_first_block)));
    }
  }
  buffer_.reset(new char[first_block]);
  size_ = first_block;
}

text_source::~text_source() {
  if (stream_size_ >= 0) in_.rdbuf()->pubseekpos(start_ + std::streamoff(offset()), std::ios_base::in);
}

int text_source::next_non_blank() {
  for (;;) {
    while (pos_ < end_ && is_blank(buffer_[pos_])) ++pos_;
    if (pos_ < end_) return static_cast<unsigned char>(buffer_[pos_]);
    if (!fill(0)) return -1;
  }
}

void text_source::ensure(std::size_t n) {
  while (visible() < n && fill(n)) {
  }
}

// The buffer's size for `wanted` visible characters, and room to read more.
std::size_t text_source::size_for(std::size_t wanted) const {
  if (stream_size_ >= 0) {
    // The text of a stream of known length is there: the buffer takes all
    // that is wanted at once.
    const std::size_t size = std::max(size_, wanted);
    return visible() == size ? 2 * size : size;
  }
  // A pipe's buffer grows only when it is full of text not yet used, so that
  // extents a short text announces claim no memory; it doubles, but not
  // beyond what is wanted.
  if (visible() < size_) return size_;
  return std::min(2 * size_, std::max(wanted, size_ + 1));
}

// Reads more of the stream, with room for `wanted` visible characters.
bool text_source::fill(std::size_t wanted) {
  if (at_end_) return false;
  const std::size_t size = size_for(wanted);
  if (size != size_) {
    move_to_buffer(size);
  } else if (end_ == size_) {
    const std::size_t live = visible();
    std::memmove(buffer_.get(), cursor(), live);
    dropped_ += pos_;
    pos_ = 0;
    end_ = live;
  }
  return read_more() > 0;
}

// Reads into the room behind the visible text; how many characters came
// (0 at the end of the text).
std::size_t text_source::read_more() {
  std::streamsize got = 0;
  try {
    got = in_.rdbuf()->sgetn(buffer_.get() + end_, static_cast<std::streamsize>(size_ - end_));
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

// Moves the visible text to the start of a new buffer of `size`.
void text_source::move_to_buffer(std::size_t size) {
  const std::size_t live = visible();
  std::unique_ptr<char[]> buffer(new char[size]);
  std::memcpy(buffer.get(), cursor(), live);
  buffer_ = std::move(buffer);
  size_ = size;
  dropped_ += pos_;
  pos_ = 0;
  end_ = live;
}
