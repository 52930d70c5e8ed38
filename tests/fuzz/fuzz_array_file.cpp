// Array files: read_array of rank 1, 2 or 3 (chosen by the first byte) on any
// text, taken from the stream whole, in small pieces, and from a stream that
// cannot seek (a pipe). Every way of reading gives the same array; a failure
// leaves an empty array and a failed stream; an array read is written and
// read back to the same extents and text.
#include <algorithm>
#include <complex>
#include <cstring>
#include <sstream>
#include <streambuf>

#include "focus/array_file.hpp"
#include "fuzz_support.hpp"

using fuzz_support::require;
using cplx = std::complex<double>;

namespace {

// The fuzz text as a stream buffer that hands out at most `piece` characters
// per read, so that the reader's refills and number windows meet the piece
// boundaries; seeking can be refused as a pipe refuses it.
class piecewise_buffer : public std::streambuf {
 public:
  piecewise_buffer(const std::string& text, std::streamsize piece, bool seekable)
      : piece_(piece), seekable_(seekable) {
    char* first = const_cast<char*>(text.data());
    setg(first, first, first + text.size());
  }

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    const std::streamsize k = std::min({n, piece_, static_cast<std::streamsize>(egptr() - gptr())});
    std::memcpy(s, gptr(), static_cast<std::size_t>(k));
    gbump(static_cast<int>(k));
    return k;
  }
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override {
    if (!seekable_) return pos_type(off_type(-1));
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    return seekpos(pos_type(base + off), std::ios_base::in);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const off_type at = off_type(pos);
    if (!seekable_ || at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }

 private:
  std::streamsize piece_;
  bool seekable_;
};

template <int N>
bool same_extents(const blitz::Array<cplx, N>& a, const blitz::Array<cplx, N>& b) {
  for (int d = 0; d < N; ++d)
    if (a.extent(d) != b.extent(d)) return false;
  return true;
}

template <int N>
bool same_arrays(const blitz::Array<cplx, N>& a, const blitz::Array<cplx, N>& b) {
  if (!same_extents(a, b)) return false;
  // Bit for bit: NaN values read from "nan" compare too.
  return a.size() == 0 || std::memcmp(a.data(), b.data(), a.size() * sizeof(cplx)) == 0;
}

template <int N>
std::string text_of(const blitz::Array<cplx, N>& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

template <int N>
void check_rank(const std::string& text, std::streamsize piece) {
  std::istringstream whole_stream(text);
  blitz::Array<cplx, N> whole(2);
  const array_read_status status = read_array(whole_stream, whole);
  if (status != array_read_status::ok) {
    require(whole.size() == 0, "a failed read leaves an empty array");
    require(whole_stream.fail(), "a failed read fails the stream");
  }

  piecewise_buffer pieces_buffer(text, piece, true);
  std::istream pieces_stream(&pieces_buffer);
  blitz::Array<cplx, N> pieces;
  require(read_array(pieces_stream, pieces) == status, "reading in pieces gives the same status");
  require(same_arrays(pieces, whole), "reading in pieces gives the same array");

  // Without seeking the reader cannot compare the announced values with the
  // length of the text, so a short text may be found malformed instead.
  piecewise_buffer pipe_buffer(text, piece, false);
  std::istream pipe_stream(&pipe_buffer);
  blitz::Array<cplx, N> piped;
  const array_read_status piped_status = read_array(pipe_stream, piped);
  require((piped_status == array_read_status::ok) == (status == array_read_status::ok),
          "a pipe reads what a file reads");
  require(same_arrays(piped, whole), "a pipe gives the same array");
  if (status != array_read_status::ok) return;

  // The reader stops just after the closing "]".
  const std::streamoff end = whole_stream.tellg();
  require(end > 0 && text[static_cast<std::size_t>(end) - 1] == ']', "the stream is left after the \"]\"");
  // An empty rank-2 array still marks each of its rows in its text: a
  // billion rows are a few gigabytes to write, nothing more to learn.
  if (whole.size() == 0 && N == 2 && whole.extent(0) > (1 << 16)) return;

  const std::string written = text_of(whole);
  std::istringstream again_stream(written);
  blitz::Array<cplx, N> again;
  require(read_array(again_stream, again) == array_read_status::ok, "a written array reads back");
  require(same_extents(again, whole), "read back with its extents");
  require(text_of(again) == written, "written, read and written again gives the same text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: the rank (1 to 3) and the piece size of the stepwise reads.
  const int rank = data[0] % 3 + 1;
  const std::streamsize piece = 1 + (data[0] / 3) % 17;
  const std::string text = fuzz_support::as_text(data + 1, size - 1);
  if (rank == 1) check_rank<1>(text, piece);
  if (rank == 2) check_rank<2>(text, piece);
  if (rank == 3) check_rank<3>(text, piece);
  return 0;
}
