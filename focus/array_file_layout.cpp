// Layout of the array file text: extents line, brackets, fields and line breaks.
#include "focus/array_file_layout.hpp"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "focus/array_file_number_text.hpp"

namespace {

using cplx = std::complex<double>;

// Values whose text is longer than this are not cut; they get no padding and widen their field.
constexpr std::size_t field_width = 9;
constexpr long long values_per_line = 7;

template <typename T>
constexpr std::size_t max_text_chars() {
  // Complex text is two numbers plus "(", "," and ")".
  return std::is_same_v<T, double> ? max_number_chars : 2 * max_number_chars + 3;
}

template <typename T>
constexpr std::size_t max_chars_of_value() {
  // The longer of field and text, the trailing blank, and up to two line breaks, which is the room
  // the caller reserves per value.
  return std::max(max_text_chars<T>(), field_width) + 1 + 2 * line_break_chars;
}

char* write_value(char* p, double x) { return write_number_text(p, x); }
char* write_value(char* p, const cplx& z) {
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
  char text[max_text_chars<T>()];
  const std::size_t n = static_cast<std::size_t>(write_value(text, value) - text);
  // For example, "1.5" (3 characters) gets 6 blanks; text of 9 or more characters gets none.
  const std::size_t fill = n < field_width ? field_width - n : 0;
  std::memset(p, ' ', fill);
  std::memcpy(p + fill, text, n);
  p[fill + n] = ' ';
  return p + fill + n + 1;
}

char* write_line_break(char* p) {
  std::memcpy(p, line_break, line_break_chars);
  return p + line_break_chars;
}

// Calls run(values, stride, length) for the runs along the last index that
// make up the values at row-major positions [first, last).
template <typename T, int N, typename F>
void for_each_run(const blitz::Array<T, N>& a, long long first, long long last, F&& run) {
  // The position first is split into a row-major index, with the last index running fastest. For
  // extents 2 x 3 and first = 4: rest = 1 gives index(0) = lbound + 1, and k = 1.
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
    // A run ends at the end of its row along the last index, or at last, whichever comes first.
    const long long n = std::min(last - i, length - k);
    run(&a(index), static_cast<long long>(a.stride(N - 1)), n);
    i += n;
    k = 0;
    // Carries into the outer indices like an odometer once a row along the last index is done.
    for (int d = N - 2; d >= 0; --d) {
      if (++index(d) <= a.ubound(d)) break;
      index(d) = a.lbound(d);
    }
  }
}

template <typename T, int N>
char* write_values(char* p, const blitz::Array<T, N>& a, long long first, long long last) {
  const long long total = static_cast<long long>(a.numElements());
  // Rank 2 restarts its count of values every row; ranks 1 and 3 count over the whole array as one
  // row.
  const long long row_length = N == 2 ? a.extent(1) : total;
  // The count is taken from first, not from zero, so text written range by range joins into the
  // same text as one pass.
  long long in_row = first % row_length;
  long long i = first;
  for_each_run(a, first, last, [&](const T* values, long long stride, long long n) {
    for (long long k = 0; k < n; ++k, ++i) {
      p = write_field(p, values[k * stride]);
      if (++in_row % values_per_line == 0) p = write_line_break(p);
      if (in_row == row_length) {
        // The row-end break is skipped after the array's last value, where the closing bracket
        // follows.
        if (i + 1 < total) p = write_line_break(p);
        in_row = 0;
      }
    }
  });
  return p;
}

}  // namespace

std::string array_head(const int* extents, int rank) {
  std::string head;
  for (int d = 0; d < rank; ++d) {
    if (d > 0) head += " x ";
    head += std::to_string(extents[d]);
  }
  // Rank 1 puts its bracket on a line of its own after a blank; higher ranks put it at the line
  // start.
  return head + (rank == 1 ? "\n [ " : "\n[ ");
}

std::string array_tail(int rank) { return rank == 1 ? " ]" : "]\n"; }

long long line_breaks_without_values(const int* extents, int rank) {
  // Only rank 2 marks its rows; a rank-3 array may announce billions of them.
  return rank == 2 && extents[0] > 1 ? extents[0] - 1 : 0;
}

std::size_t max_value_chars(const blitz::Array<double, 1>&) { return max_chars_of_value<double>(); }
std::size_t max_value_chars(const blitz::Array<cplx, 1>&) { return max_chars_of_value<cplx>(); }
std::size_t max_value_chars(const blitz::Array<cplx, 2>&) { return max_chars_of_value<cplx>(); }
std::size_t max_value_chars(const blitz::Array<cplx, 3>&) { return max_chars_of_value<cplx>(); }

char* write_values_text(char* p, const blitz::Array<double, 1>& a, long long first, long long last) {
  return write_values(p, a, first, last);
}
char* write_values_text(char* p, const blitz::Array<cplx, 1>& a, long long first, long long last) {
  return write_values(p, a, first, last);
}
char* write_values_text(char* p, const blitz::Array<cplx, 2>& a, long long first, long long last) {
  return write_values(p, a, first, last);
}
char* write_values_text(char* p, const blitz::Array<cplx, 3>& a, long long first, long long last) {
  return write_values(p, a, first, last);
}
