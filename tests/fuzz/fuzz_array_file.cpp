// Array files: read_array of rank 1, 2 or 3 (chosen by the first byte) on any
// text, taken from the stream whole, in small pieces, and from a stream that
// cannot seek (a pipe). Every way of reading gives the same array; a failure
// leaves an empty array and a failed stream; an array read is written and
// read back to the same extents and text. Each is done twice: with the work
// sizes of real arrays (texts this small are read and written on one thread)
// and with tiny sizes (also chosen by the first byte), so that the texts are
// cut into many pieces, chunks and blocks, read and written by three threads;
// both give the same status, array and text, and after a success the same
// stream position.
#include <omp.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <sstream>
#include <streambuf>

#include "focus/array_file.hpp"
#include "focus/array_file_work_sizes.hpp"
#include "fuzz_support.hpp"

using array_file_detail::array_file_work_sizes;
using array_file_detail::default_work_sizes;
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
std::string text_of(const blitz::Array<cplx, N>& a, const array_file_work_sizes& sizes) {
  std::ostringstream out;
  write_array(out, a, sizes);
  return out.str();
}

// Tiny sizes: pieces of a few values, chunks of a few characters, blocks that
// end inside numbers.
const array_file_work_sizes tiny_sizes[] = {
    {2, 1, 1, 16},
    {2, 3, 4, 48},
    {2, 2, 8, 200},
};

// What one reading gives: the status, the array and (seekable streams) where
// the stream was left.
template <int N>
struct reading {
  array_read_status status;
  blitz::Array<cplx, N> array;
  std::streamoff end;
};

template <int N>
reading<N> read_whole(const std::string& text, const array_file_work_sizes& sizes) {
  std::istringstream in(text);
  reading<N> r{array_read_status::ok, blitz::Array<cplx, N>(2), -1};
  r.status = read_array(in, r.array, sizes);
  if (r.status != array_read_status::ok) {
    require(r.array.size() == 0, "a failed read leaves an empty array");
    require(in.fail(), "a failed read fails the stream");
  } else {
    r.end = in.tellg();
  }
  return r;
}

template <int N>
reading<N> read_in_pieces(const std::string& text, std::streamsize piece, bool seekable,
                          const array_file_work_sizes& sizes) {
  piecewise_buffer buffer(text, piece, seekable);
  std::istream in(&buffer);
  reading<N> r{array_read_status::ok, blitz::Array<cplx, N>(), -1};
  r.status = read_array(in, r.array, sizes);
  if (r.status == array_read_status::ok && seekable) r.end = in.tellg();
  return r;
}

template <int N>
void require_same(const reading<N>& a, const reading<N>& b, const char* what) {
  require(a.status == b.status && same_arrays(a.array, b.array) && a.end == b.end, what);
}

template <int N>
void check_rank(const std::string& text, std::streamsize piece, const array_file_work_sizes& tiny) {
  const array_file_work_sizes& usual = default_work_sizes;
  const reading<N> whole = read_whole<N>(text, usual);
  require_same(read_in_pieces<N>(text, piece, true, usual), whole,
               "reading in pieces gives the same status and array");

  // Without seeking the reader cannot compare the announced values with the
  // length of the text, so a short text may be found malformed instead.
  const reading<N> piped = read_in_pieces<N>(text, piece, false, usual);
  require((piped.status == array_read_status::ok) == (whole.status == array_read_status::ok),
          "a pipe reads what a file reads");
  require(same_arrays(piped.array, whole.array), "a pipe gives the same array");

  std::string written;
  const bool write_back = whole.status == array_read_status::ok &&
                          // An empty rank-2 array still marks each of its rows in its text: a
                          // billion rows are a few gigabytes to write, nothing more to learn.
                          !(whole.array.size() == 0 && N == 2 && whole.array.extent(0) > (1 << 16));
  if (write_back) written = text_of(whole.array, usual);

  require_same(read_whole<N>(text, tiny), whole, "the threads read the text as one thread does");
  require_same(read_in_pieces<N>(text, piece, true, tiny), whole,
               "the threads read pieces as one thread does");
  require_same(read_in_pieces<N>(text, piece, false, tiny), piped,
               "the threads read a pipe as one thread does");
  if (write_back)
    require(text_of(whole.array, tiny) == written, "the threads write the text one thread writes");
  if (whole.status != array_read_status::ok) return;

  // The reader stops just after the closing "]".
  require(whole.end > 0 && text[static_cast<std::size_t>(whole.end) - 1] == ']',
          "the stream is left after the \"]\"");
  if (!write_back) return;
  std::istringstream again_stream(written);
  blitz::Array<cplx, N> again;
  require(read_array(again_stream, again) == array_read_status::ok, "a written array reads back");
  require(same_extents(again, whole.array), "read back with its extents");
  require(text_of(again, usual) == written, "written, read and written again gives the same text");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  omp_set_num_threads(3);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // First byte: the rank (1 to 3), the piece size of the stepwise reads and
  // the tiny work sizes.
  const int rank = data[0] % 3 + 1;
  const std::streamsize piece = 1 + (data[0] / 3) % 17;
  const array_file_work_sizes& tiny = tiny_sizes[(data[0] / 51) % 3];
  const std::string text = fuzz_support::as_text(data + 1, size - 1);
  if (rank == 1) check_rank<1>(text, piece, tiny);
  if (rank == 2) check_rank<2>(text, piece, tiny);
  if (rank == 3) check_rank<3>(text, piece, tiny);
  return 0;
}
