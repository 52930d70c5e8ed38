// Writing array file texts: the extents line, the values on all cores, the
// closing bracket.
#include <algorithm>
#include <exception>
#include <ostream>
#include <string>

#include "focus/array_file.hpp"
#include "focus/array_file_layout.hpp"
#include "focus/array_file_parallel.hpp"
#include "focus/array_file_work_sizes.hpp"

namespace {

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
  void write(const std::string& text) { write(text.data(), text.size()); }
  void rethrow() const {
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  std::ostream& out_;
  std::exception_ptr failure_;
};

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
void write_any(std::ostream& out, const blitz::Array<T, N>& a, const array_file_work_sizes& sizes) {
  stream_writer writer(out);
  const blitz::TinyVector<int, N> extents = a.shape();
  writer.write(array_head(extents.data(), N));
  const long long total = static_cast<long long>(a.numElements());
  if (total > 0) {
    write_in_pieces(
        total, max_value_chars(a), threads_for(total, sizes), sizes,
        [&a](long long first, long long last, char* text) { return write_values_text(text, a, first, last); },
        [&writer](const char* text, std::size_t n) { writer.write(text, n); });
  } else {
    write_repeated(writer, line_break, line_breaks_without_values(extents.data(), N));
  }
  writer.write(array_tail(N));
  writer.rethrow();
}

}  // namespace

void write_array(std::ostream& out, const blitz::Array<double, 1>& a) {
  write_any(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a) {
  write_any(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a) {
  write_any(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a) {
  write_any(out, a, default_work_sizes);
}

void write_array(std::ostream& out, const blitz::Array<double, 1>& a, const array_file_work_sizes& sizes) {
  write_any(out, a, sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 1>& a,
                 const array_file_work_sizes& sizes) {
  write_any(out, a, sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 2>& a,
                 const array_file_work_sizes& sizes) {
  write_any(out, a, sizes);
}
void write_array(std::ostream& out, const blitz::Array<std::complex<double>, 3>& a,
                 const array_file_work_sizes& sizes) {
  write_any(out, a, sizes);
}
