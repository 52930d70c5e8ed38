// Writing array file texts: the extents line ("5" for rank 1, "2 x 3"
// above), the opening bracket (" [ " on the next line for rank 1, "[ "
// above), the values in row-major order, each right-aligned in a
// nine-character field and followed by a blank, and the closing bracket
// (" ]" for rank 1, "]\n" above). A line break ("\n" and two blanks) follows
// every seventh value of a count that runs over the whole array (ranks 1 and
// 3) or restarts with every row (rank 2, which also breaks the line after
// every row but the last). The values are formatted in pieces on OpenMP's
// threads, and the pieces reach the stream in order.
#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <type_traits>
#include <vector>

#include "focus/array_file_number_text.hpp"
#include "focus/array_file_work_sizes.hpp"

namespace array_file_detail {
namespace {

constexpr char line_break[] = "\n  ";
constexpr std::size_t line_break_chars = sizeof line_break - 1;
constexpr std::size_t field_width = 9;
constexpr long long values_per_line = 7;
// Pieces of text that each thread may have formatted ahead of the stream.
constexpr long long slots_per_thread = 2;

// The most characters of one value's text, and of one value in the array
// text: its field (or its longer text), the blank, and up to two line breaks
// (rank 2: one after a seventh value and one at the end of the row).
template <typename T>
constexpr std::size_t max_text_chars =
    std::is_same_v<T, double> ? max_number_chars : 2 * max_number_chars + 3;
template <typename T>
constexpr std::size_t max_value_chars = std::max(max_text_chars<T>, field_width) + 1 + 2 * line_break_chars;

char* write_value(char* p, double x) { return write_number_text(p, x); }
char* write_value(char* p, const std::complex<double>& z) {
  *p++ = '(';
  p = write_number_text(p, z.real());
  *p++ = ',';
  p = write_number_text(p, z.imag());
  *p++ = ')';
  return p;
}

// One value right-aligned in its field, then a blank.
template <typename T>
char* write_field(char* p, const T& value) {
  char text[max_text_chars<T>];
  const std::size_t n = static_cast<std::size_t>(write_value(text, value) - text);
  const std::size_t fill = n < field_width ? field_width - n : 0;
  std::memset(p, ' ', fill);
  std::memcpy(p + fill, text, n);
  p[fill + n] = ' ';
  return p + fill + n + 1;
}

// The text of the values at row-major positions [first, last) of the
// `total` values, whose rows (rank 2) hold `row_length` values (ranks 1 and
// 3: the total). The text of the whole array is that of its positions in any
// cut into ranges.
template <typename T>
char* write_values(char* p, const T* values, long long first, long long last, long long row_length,
                   long long total) {
  long long in_row = first % row_length;
  for (long long i = first; i < last; ++i) {
    p = write_field(p, values[i]);
    if (++in_row % values_per_line == 0) p = std::copy_n(line_break, line_break_chars, p);
    if (in_row == row_length) {
      if (i + 1 < total) p = std::copy_n(line_break, line_break_chars, p);
      in_row = 0;
    }
  }
  return p;
}

void write_text(std::ostream& out, const char* text, std::size_t n) {
  out.write(text, static_cast<std::streamsize>(n));
}

// Formats the values sizes.values_per_piece at a time on OpenMP's threads.
// Piece k is formatted into slot k % slots of a buffer, once the piece
// before it in the slot is written; the writes follow each other in the
// pieces' order. So the threads format up to `slots` pieces ahead of the
// stream.
template <typename T>
void write_pieces(std::ostream& out, const T* values, long long total, long long row_length,
                  const array_file_work_sizes& sizes) {
  const long long per_piece = std::clamp(sizes.values_per_piece, 1LL, total);
  const long long pieces = (total + per_piece - 1) / per_piece;
  // No more threads than pieces: each thread of a region is woken and waited for.
  const int threads = static_cast<int>(std::min<long long>(threads_for(total, sizes), pieces));
  const long long slots = std::min(pieces, slots_per_thread * threads);
  const std::size_t capacity = static_cast<std::size_t>(per_piece) * max_value_chars<T>;
  const std::unique_ptr<char[]> texts(new char[static_cast<std::size_t>(slots) * capacity]);
  std::vector<std::size_t> lengths(static_cast<std::size_t>(slots));
  std::size_t* const length = lengths.data();
  // Stands for the stream in the tasks' dependences.
  [[maybe_unused]] char stream_turn = 0;
#pragma omp parallel num_threads(threads)
#pragma omp masked
  for (long long piece = 0; piece < pieces; ++piece) {
    const std::size_t slot = static_cast<std::size_t>(piece % slots);
    char* const text = texts.get() + slot * capacity;
    const long long first = piece * per_piece;
    const long long last = std::min(total, first + per_piece);
#pragma omp task depend(out : length[slot]) firstprivate(first, last, slot, text)
    length[slot] =
        static_cast<std::size_t>(write_values(text, values, first, last, row_length, total) - text);
#pragma omp task depend(in : length[slot]) depend(inout : stream_turn) firstprivate(slot, text)
    write_text(out, text, length[slot]);
  }
}

template <typename T, int N>
bool is_row_major(const blitz::Array<T, N>& a) {
  long long stride = 1;
  for (int d = N - 1; d >= 0; --d) {
    if (a.extent(d) > 1 && a.stride(d) != stride) return false;
    stride *= a.extent(d);
  }
  return true;
}

}  // namespace

template <typename T, int N>
void write_array(std::ostream& out, const blitz::Array<T, N>& a, const array_file_work_sizes& sizes) {
  // A view in another order (transposed, strided) is written from a copy.
  if (!is_row_major(a)) {
    blitz::Array<T, N> copy(a.shape());
    copy = a;
    write_array(out, copy, sizes);
    return;
  }
  // No exception leaves the threads: a stream that throws does so at the end.
  const std::ios_base::iostate exceptions = out.exceptions();
  out.exceptions(std::ios_base::goodbit);
  std::string head;
  for (int d = 0; d < N; ++d) head += (d > 0 ? " x " : "") + std::to_string(a.extent(d));
  head += N == 1 ? "\n [ " : "\n[ ";
  write_text(out, head.data(), head.size());
  const long long total = static_cast<long long>(a.numElements());
  if (total > 0) write_pieces(out, a.data(), total, N == 2 ? a.extent(1) : total, sizes);
  // An empty rank-2 array still marks its rows; ranks 1 and 3 never do.
  if (total == 0 && N == 2) {
    for (int row = 1; row < a.extent(0); ++row) write_text(out, line_break, line_break_chars);
  }
  write_text(out, N == 1 ? " ]" : "]\n", 2);
  out.exceptions(exceptions);
}

using cplx = std::complex<double>;
template void write_array(std::ostream&, const blitz::Array<double, 1>&, const array_file_work_sizes&);
template void write_array(std::ostream&, const blitz::Array<cplx, 1>&, const array_file_work_sizes&);
template void write_array(std::ostream&, const blitz::Array<cplx, 2>&, const array_file_work_sizes&);
template void write_array(std::ostream&, const blitz::Array<cplx, 3>&, const array_file_work_sizes&);

}  // namespace array_file_detail

using array_file_detail::cplx;
using array_file_detail::default_work_sizes;
using array_file_detail::write_array;

void write_array(std::ostream& out, const blitz::Array<double, 1>& a) {
  write_array(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<cplx, 1>& a) {
  write_array(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<cplx, 2>& a) {
  write_array(out, a, default_work_sizes);
}
void write_array(std::ostream& out, const blitz::Array<cplx, 3>& a) {
  write_array(out, a, default_work_sizes);
}
