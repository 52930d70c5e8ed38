#include "focus/array_file.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "focus/array_file_work_sizes.hpp"
#include "program_runner.hpp"
#include "unseekable_stream.hpp"

namespace {

using array_file_detail::array_file_work_sizes;
using array_file_detail::default_work_sizes;
using cplx = std::complex<double>;
using status = array_read_status;

const char* status_name(status s) {
  switch (s) {
    case status::ok:
      return "ok";
    case status::bad_extents:
      return "bad_extents";
    case status::short_data:
      return "short_data";
    case status::bad_value:
      return "bad_value";
    case status::out_of_memory:
      return "out_of_memory";
  }
  return "?";
}

}  // namespace

void PrintTo(array_read_status s, std::ostream* os) { *os << status_name(s); }

namespace {

const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

blitz::Array<double, 1> real1(const std::vector<double>& v) {
  blitz::Array<double, 1> a(static_cast<int>(v.size()));
  for (int i = 0; i < a.extent(0); ++i) a(i) = v[static_cast<std::size_t>(i)];
  return a;
}

// A complex array of the given extents, filled in storage order from v.
template <int N>
blitz::Array<cplx, N> cplx_array(const blitz::TinyVector<int, N>& extents, const std::vector<cplx>& v) {
  blitz::Array<cplx, N> a(extents);
  std::copy(v.begin(), v.end(), a.data());
  return a;
}
blitz::Array<cplx, 1> cplx1(const std::vector<cplx>& v) {
  return cplx_array<1>(blitz::TinyVector<int, 1>(static_cast<int>(v.size())), v);
}
blitz::Array<cplx, 2> cplx2(int rows, int cols, const std::vector<cplx>& v) {
  return cplx_array<2>(blitz::TinyVector<int, 2>(rows, cols), v);
}
blitz::Array<cplx, 3> cplx3(int n0, int n1, int n2, const std::vector<cplx>& v) {
  return cplx_array<3>(blitz::TinyVector<int, 3>(n0, n1, n2), v);
}

std::vector<cplx> counting(int from, int to) {
  std::vector<cplx> v;
  for (int i = from; i <= to; ++i) v.emplace_back(i, 0);
  return v;
}

template <typename A>
std::string written(const A& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

// ------------------------------------------------------------------ writing

struct write_case {
  const char* name;
  std::string text;
  std::string expected;
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

std::vector<cplx> twice(const std::vector<cplx>& v) {
  std::vector<cplx> r = v;
  r.insert(r.end(), v.begin(), v.end());
  return r;
}

const std::string one_to_seven = "    (1,0)     (2,0)     (3,0)     (4,0)     (5,0)     (6,0)     (7,0) ";

TEST(ArrayFileWrite, TextIsExact) {
  const cplx wide(std::sqrt(0.5), -std::sqrt(0.5));
  const write_case cases[] = {
      {"real 0, 0.5, 1", written(real1({0, 0.5, 1})), "3\n [         0       0.5         1  ]"},
      {"real nine from -1.5 by 0.375",
       written(real1({-1.5, -1.125, -0.75, -0.375, 0, 0.375, 0.75, 1.125, 1.5})),
       "9\n [      -1.5    -1.125     -0.75    -0.375         0     0.375      0.75 \n"
       "      1.125       1.5  ]"},
      {"real 0 to 6", written(real1({0, 1, 2, 3, 4, 5, 6})),
       "7\n [         0         1         2         3         4         5         6 \n   ]"},
      {"complex rank 1", written(cplx1({{1, 0}, {0.5, -0.25}})), "2\n [     (1,0) (0.5,-0.25)  ]"},
      {"complex 2 x 3", written(cplx2(2, 3, counting(1, 6))),
       "2 x 3\n[     (1,0)     (2,0)     (3,0) \n      (4,0)     (5,0)     (6,0) ]\n"},
      {"complex 2 x 7", written(cplx2(2, 7, twice(counting(1, 7)))),
       "2 x 7\n[ " + one_to_seven + "\n  \n  " + one_to_seven + "\n  ]\n"},
      {"complex 1 x 2 x 2", written(cplx3(1, 2, 2, {{1, -0.5}, 0, 0, 0})),
       "1 x 2 x 2\n[  (1,-0.5)     (0,0)     (0,0)     (0,0) ]\n"},
      {"complex 1 x 1 x 7", written(cplx3(1, 1, 7, counting(1, 7))),
       "1 x 1 x 7\n[ " + one_to_seven + "\n  ]\n"},
      {"real empty", written(blitz::Array<double, 1>()), "0\n [  ]"},
      {"complex rank 1 empty", written(blitz::Array<cplx, 1>()), "0\n [  ]"},
      {"complex 0 x 0", written(blitz::Array<cplx, 2>()), "0 x 0\n[ ]\n"},
      {"complex 0 x 0 x 0", written(blitz::Array<cplx, 3>()), "0 x 0 x 0\n[ ]\n"},
      {"complex 1 x 7: last row a multiple of 7", written(cplx2(1, 7, counting(1, 7))),
       "1 x 7\n[ " + one_to_seven + "\n  ]\n"},
      {"complex 2 x 9: two lines per row", written(cplx2(2, 9, twice(counting(1, 9)))),
       "2 x 9\n[ " + one_to_seven + "\n      (8,0)     (9,0) \n  " + one_to_seven +
           "\n      (8,0)     (9,0) ]\n"},
      {"complex 2 x 2 x 2: rows not marked", written(cplx3(2, 2, 2, counting(1, 8))),
       "2 x 2 x 2\n[ " + one_to_seven + "\n      (8,0) ]\n"},
      {"wide complex written whole", written(cplx1(std::vector<cplx>(7, wide))),
       "7\n [ " + repeat("(0.707107,-0.707107) ", 7) + "\n   ]"},
      {"number formats", written(real1({1e6, 1.5e-7, -0.000123456789, -0.0, 2.0 / 3.0, 3.14159265, 0.1})),
       "7\n [     1e+06   1.5e-07 -0.000123457        -0  0.666667   3.14159       0.1 \n   ]"},
      {"rounding and exponent limits", written(real1({123456, 999999.5, 0.0001, 1e-5, 1234567})),
       "5\n [    123456     1e+06    0.0001     1e-05 1.23457e+06  ]"},
      {"non-finite real", written(real1({nan, -inf, inf})), "3\n [       nan      -inf       inf  ]"},
      {"non-finite complex", written(cplx1({{inf, nan}, {-inf, 1}})), "2\n [ (inf,nan)  (-inf,1)  ]"},
  };
  for (const write_case& c : cases) EXPECT_EQ(c.text, c.expected) << c.name;
}

TEST(ArrayFileWrite, EmptyArraysWithLargeExtents) {
  // Read from "1000000000 x 1000000 x 0 [ ]", such an array holds no value
  // and its 10^15 empty rows are not walked one by one.
  struct empty_case {
    std::string text;
    int rank;
  };
  const empty_case cases[] = {
      {"1000000000 x 1000000 x 0\n[ ]\n", 3},
      {"0 x 2000000000 x 2000000000\n[ ]\n", 3},
      {"0 x 2000000000\n[ ]\n", 2},
      {"3 x 0\n[ \n  \n  ]\n", 2},
  };
  for (const empty_case& c : cases) {
    std::istringstream in(c.text);
    std::ostringstream out;
    if (c.rank == 3) {
      blitz::Array<cplx, 3> a;
      ASSERT_EQ(read_array(in, a), status::ok) << c.text;
      write_array(out, a);
    } else {
      blitz::Array<cplx, 2> a;
      ASSERT_EQ(read_array(in, a), status::ok) << c.text;
      write_array(out, a);
    }
    EXPECT_EQ(out.str(), c.text);
  }
}

TEST(ArrayFileWrite, WritesAtTheStreamPosition) {
  std::ostringstream out;
  out << "Amplitude coeffs:\n";
  write_array(out, real1({1, 2}));
  out << "\n";
  EXPECT_EQ(out.str(), "Amplitude coeffs:\n2\n [         1         2  ]\n");
}

// ------------------------------------------------------------------ reading

// Equal, NaN equal to NaN, and zeros of the same sign.
bool same(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
  return a == b && std::signbit(a) == std::signbit(b);
}
bool same(cplx a, cplx b) { return same(a.real(), b.real()) && same(a.imag(), b.imag()); }

template <int N>
void expect_values(const blitz::Array<cplx, N>& a, const std::vector<cplx>& expected,
                   const std::string& input) {
  ASSERT_EQ(a.numElements(), expected.size()) << input;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(same(a.data()[i], expected[i]))
        << input << "\nelement " << i << ": read " << a.data()[i] << ", expected " << expected[i];
  }
}

struct accept_case {
  std::string text;
  std::vector<cplx> expected;
};

TEST(ArrayFileRead, AcceptsEveryValueForm) {
  const accept_case cases[] = {
      {"3\n [         0       0.5         1  ]", {0, 0.5, 1}},
      {"2\n [     (1,0) (0.5,-0.25)  ]", {{1, 0}, {0.5, -0.25}}},
      {"2\n [ (1) (-2) ]", {1, -2}},
      {"3\n [ +1.5 (+2,+3) -0 ]", {1.5, {2, 3}, -0.0}},
      {"2\n [ ( 1 , 2 ) (\n3\n)\n]", {{1, 2}, 3}},
      {"3[1 2e3 .5]", {1, 2000, 0.5}},
      {"4\n [ inf -inf nan (nan,-inf) ]", {inf, -inf, nan, {nan, -inf}}},
      // Too small for a double: the stream reads the nearest value, a zero of the sign.
      {"2\n [ 1e-400 (-1e-400,2) ]", {0.0, {-0.0, 2}}},
      {"0\n [  ]", {}},
      {"+2\t\n [\t1\r\n2]", {1, 2}},
  };
  for (const accept_case& c : cases) {
    std::istringstream in(c.text);
    blitz::Array<cplx, 1> a;
    EXPECT_EQ(read_array(in, a), status::ok) << c.text;
    expect_values(a, c.expected, c.text);
    EXPECT_TRUE(in.good()) << c.text;
  }
}

TEST(ArrayFileRead, ExtentsAndStorageOrder) {
  std::istringstream in2("2 x 3\n[     (1,0)     (2,0)     (3,0) \n      (4,0)     (5,0)     (6,0) ]\n");
  blitz::Array<cplx, 2> a2;
  ASSERT_EQ(read_array(in2, a2), status::ok);
  ASSERT_EQ(a2.extent(0), 2);
  ASSERT_EQ(a2.extent(1), 3);
  EXPECT_EQ(a2(1, 0), cplx(4, 0));
  EXPECT_EQ(a2(0, 2), cplx(3, 0));

  std::istringstream in3("1 x 2 x 3\n[ 1 2 3 4 5 6 ]\n");
  blitz::Array<cplx, 3> a3;
  ASSERT_EQ(read_array(in3, a3), status::ok);
  EXPECT_EQ(a3.extent(0), 1);
  EXPECT_EQ(a3.extent(1), 2);
  EXPECT_EQ(a3.extent(2), 3);
  EXPECT_EQ(a3(0, 1, 0), cplx(4, 0));
  EXPECT_EQ(a3.lbound(0), 0);
}

TEST(ArrayFileRead, RealAxisFileReadsWithZeroImaginaryParts) {
  std::istringstream in(written(real1({-1.5, 0.25, 2.0 / 3.0})));
  blitz::Array<cplx, 1> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, {-1.5, 0.25, 0.666667}, "real axis");
}

TEST(ArrayFileRead, StopsAfterTheClosingBracket) {
  std::istringstream in("2\n [ 1 2 ]tail\nmore");
  blitz::Array<cplx, 1> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(rest, "tail\nmore");
}

struct reject_case {
  int rank;
  std::string text;
  status expected;
};

// Reads text with the reader of the given rank into an array that held values.
status read_rank(int rank, std::istream& in, long& elements_left) {
  status s = status::ok;
  if (rank == 1) {
    blitz::Array<cplx, 1> a(4);
    s = read_array(in, a);
    elements_left = static_cast<long>(a.numElements());
  } else if (rank == 2) {
    blitz::Array<cplx, 2> a(2, 2);
    s = read_array(in, a);
    elements_left = static_cast<long>(a.numElements());
  } else {
    blitz::Array<cplx, 3> a(2, 2, 2);
    s = read_array(in, a);
    elements_left = static_cast<long>(a.numElements());
  }
  return s;
}

TEST(ArrayFileRead, ReportsShortAndMalformedText) {
  const std::string rank3 = "1 x 2 x 2\n[  (1,-0.5)     (0,0)     (0,0)     (0,0) ]\n";
  const std::string rank2 = "2 x 3\n[ 1 2 3 4 5 6 ]\n";
  const std::string rank1 = "3\n [ 1 2 3  ]";
  const reject_case cases[] = {
      {1, "3\n [ 1 2 ]", status::short_data},
      {1, "3\n [ 1 2", status::short_data},
      {1, "3\n [ 1 2 (3,", status::short_data},
      {2, "2 x 2\n[ (1,0) (2,0) (3,0)", status::short_data},
      {2, "100000 x 100000\n[ (1,0) ]\n", status::short_data},
      {1, "2\n [ 1 abc ]", status::bad_value},
      {1, "2\n [ 1 2.5x ]", status::bad_value},
      {1, "2\n [ 1 +-2 ]", status::bad_value},
      {1, "2\n [ 1 1e999 ]", status::bad_value},
      {1, "1\n [ (1;2) ]", status::bad_value},
      {1, "1\n [ (1,2 ]", status::bad_value},
      {1, "1\n [ (1,2,3) ]", status::bad_value},
      {1, "1\n [ (,2) ]", status::bad_value},
      {1, "1\n [ () ]", status::bad_value},
      {1, "-3\n [ 1 2 3 ]", status::bad_extents},
      {2, "2 x -1\n[ ]\n", status::bad_extents},
      {1, "abc\n [ ]", status::bad_extents},
      {1, "", status::bad_extents},
      {1, "3.5\n [ 1 2 3 ]", status::bad_extents},
      {1, "3000000000\n [ ]", status::bad_extents},
      {2, "2000000000 x 2000000000\n[ (1,0) ]\n", status::bad_extents},
      {3, "2000000000 x 2000000000 x 2000000000\n[ (1,0) ]\n", status::bad_extents},
      {2, rank3, status::bad_extents},
      {3, rank2, status::bad_extents},
      {1, rank2, status::bad_extents},
      {2, rank1, status::bad_extents},
      {2, "2 3\n[ 1 2 3 4 5 6 ]\n", status::bad_extents},
      {1, "3\n 1 2 3 ]", status::bad_extents},
      {1, "3\n ( 1 2 3 ]", status::bad_extents},
      {1, "3\n [ 1 2 3", status::bad_value},
      {1, "2\n [ 1 2 3 ]", status::bad_value},
  };
  for (const reject_case& c : cases) {
    std::istringstream in(c.text);
    long elements_left = -1;
    EXPECT_EQ(read_rank(c.rank, in, elements_left), c.expected) << "rank " << c.rank << ": " << c.text;
    EXPECT_EQ(elements_left, 0) << "rank " << c.rank << ": " << c.text;
    EXPECT_TRUE(in.fail()) << "rank " << c.rank << ": " << c.text;
  }
}

TEST(ArrayFileRead, StreamThatCannotSeek) {
  test_support::unseekable_stream in("2 x 2\n[ (1,2) 3 (4) (5,-6) ]\n");
  blitz::Array<cplx, 2> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, {{1, 2}, 3, 4, {5, -6}}, "pipe");

  test_support::unseekable_stream in_short("3\n [ 1 2 ]");
  blitz::Array<cplx, 1> b(3);
  EXPECT_EQ(read_array(in_short, b), status::short_data);
  EXPECT_EQ(b.numElements(), 0u);
}

TEST(ArrayFileRead, PipeWithExtentsItDoesNotBack) {
  // A pipe gives no length to check first; 10^15 announced values followed by
  // one are found short without claiming the memory of the extents.
  test_support::unseekable_stream in("100000 x 100000 x 100000\n[ (1,0) ]\n");
  blitz::Array<cplx, 3> a(2, 2, 2);
  EXPECT_EQ(read_array(in, a), status::short_data);
  EXPECT_EQ(a.numElements(), 0u);

  // Nearly the most values an array can hold: their text would not fit in
  // memory either.
  test_support::unseekable_stream in_most("200000000 x 1000000000 x 1\n[ (1,0) ]\n");
  EXPECT_EQ(read_array(in_most, a), status::short_data);
  EXPECT_EQ(a.numElements(), 0u);

  test_support::unseekable_stream in_missing("2\n [ 1 2");
  blitz::Array<cplx, 1> b(3);
  EXPECT_EQ(read_array(in_missing, b), status::bad_value);
  EXPECT_EQ(b.numElements(), 0u);
}

// A stream buffer that hands out one character per read, so that the
// reader's window over the text ends wherever a test puts it.
class trickle_buffer : public std::streambuf {
 public:
  explicit trickle_buffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  std::streamsize xsgetn(char* s, std::streamsize n) override {
    if (n <= 0 || gptr() == egptr()) return 0;
    *s = *gptr();
    gbump(1);
    return 1;
  }

 private:
  std::string text_;
};

TEST(ArrayFileRead, LongNumbersCutByTheReadWindow) {
  // Taken one character at a time, the text first seen ends inside these
  // numbers, which go on (exponent, nan sequence) beyond it.
  const std::string numbers[] = {"0." + std::string(124, '0') + "1e5", "0." + std::string(123, '0') + "1e-5",
                                 "-0." + std::string(123, '0') + "1E+7",
                                 "nan(" + std::string(150, 'a') + ")"};
  for (const std::string& number : numbers) {
    const std::string text = "2\n [ " + number + " 1 ]";
    trickle_buffer pieces(text);
    std::istream in(&pieces);
    blitz::Array<cplx, 1> a;
    ASSERT_EQ(read_array(in, a), status::ok) << text;
    const double expected = std::strtod(number.c_str(), nullptr);
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(a(0).real())) << number << ": got " << a(0);
    } else {
      EXPECT_EQ(a(0).real(), expected) << number << ": got " << a(0) << ", want " << expected;
    }
    EXPECT_EQ(a(1), cplx(1, 0)) << number;
  }
}

TEST(ArrayFileRead, FailedStreamReadsNothing) {
  std::ifstream missing("/nonexistent/array.bar");
  blitz::Array<cplx, 1> a(2);
  EXPECT_EQ(read_array(missing, a), status::bad_extents);
  EXPECT_EQ(a.numElements(), 0u);
}

TEST(ArrayFileRead, StreamWhoseReadingFailsReadsNothing) {
  // A directory opens as a file stream, but reading it fails (EISDIR).
  test_support::temp_dir dir;
  std::ifstream in(dir.path());
  ASSERT_TRUE(in.is_open());
  blitz::Array<cplx, 1> a(2);
  EXPECT_EQ(read_array(in, a), status::bad_extents);
  EXPECT_EQ(a.numElements(), 0u);
  EXPECT_TRUE(in.fail());
}

// ------------------------------------------------------------------ round trips

// Values and how they read back after six significant digits.
struct rounding {
  double value;
  double read_back;
};
const rounding roundings[] = {
    {0.707106781, 0.707107},
    {-1.5, -1.5},
    {1e6, 1e6},
    {1.5e-7, 1.5e-7},
    {2.0 / 3.0, 0.666667},
    {-0.000123456789, -0.000123457},
    {123456789, 1.23457e8},
    {-0.0, -0.0},
    {3.14159265, 3.14159},
    {999999.5, 1e6},
    {inf, inf},
};
constexpr std::size_t n_roundings = sizeof(roundings) / sizeof(roundings[0]);

// n values and their expected read-back, real and imaginary parts drawn from
// the table with different strides.
void rounding_values(std::size_t n, std::vector<cplx>& values, std::vector<cplx>& expected) {
  for (std::size_t i = 0; i < n; ++i) {
    const rounding& re = roundings[i % n_roundings];
    const rounding& im = roundings[(3 * i + 1) % n_roundings];
    values.emplace_back(re.value, im.value);
    expected.emplace_back(re.read_back, im.read_back);
  }
}

template <int N>
void check_round_trip(const blitz::TinyVector<int, N>& extents) {
  std::string name = "round trip, extents";
  std::size_t count = 1;
  for (int d = 0; d < N; ++d) {
    name += " " + std::to_string(extents(d));
    count *= static_cast<std::size_t>(extents(d));
  }
  std::vector<cplx> values;
  std::vector<cplx> expected;
  rounding_values(count, values, expected);
  const blitz::Array<cplx, N> a = cplx_array<N>(extents, values);
  std::istringstream in(written(a));
  blitz::Array<cplx, N> b;
  ASSERT_EQ(read_array(in, b), status::ok) << name;
  for (int d = 0; d < N; ++d) EXPECT_EQ(b.extent(d), extents(d)) << name;
  expect_values(b, expected, name);
}

TEST(ArrayFileRoundTrip, EveryRank) {
  check_round_trip<1>(blitz::TinyVector<int, 1>(23));
  check_round_trip<2>(blitz::TinyVector<int, 2>(3, 9));
  check_round_trip<2>(blitz::TinyVector<int, 2>(4, 14));
  check_round_trip<3>(blitz::TinyVector<int, 3>(2, 3, 7));
  check_round_trip<3>(blitz::TinyVector<int, 3>(0, 0, 0));
  // Larger than the reader's and writer's blocks.
  check_round_trip<3>(blitz::TinyVector<int, 3>(40, 50, 70));
}

TEST(ArrayFileRoundTrip, ThroughAFile) {
  test_support::temp_dir dir;
  std::vector<cplx> values;
  std::vector<cplx> expected;
  rounding_values(31 * 31 * 61, values, expected);
  {
    std::ofstream out(dir / "E_focus_x.bar");
    write_array(out, cplx3(31, 31, 61, values));
  }
  std::ifstream in(dir / "E_focus_x.bar");
  blitz::Array<cplx, 3> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, expected, "file round trip");
  // The reader stops after the "]": the line break is still in the stream.
  EXPECT_EQ(in.get(), '\n');
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
}

TEST(ArrayFileRoundTrip, PipeLargerThanABlock) {
  std::vector<cplx> values;
  std::vector<cplx> expected;
  rounding_values(100000, values, expected);
  test_support::unseekable_stream in(written(cplx1(values)));
  blitz::Array<cplx, 1> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, expected, "pipe round trip");
}

}  // namespace

// ------------------------------------------------------------------ large arrays, on all cores

namespace {

// The thread count for the lifetime of the object.
class threads_for_scope {
 public:
  explicit threads_for_scope(int n) : before_(omp_get_max_threads()) { omp_set_num_threads(n); }
  ~threads_for_scope() { omp_set_num_threads(before_); }
  threads_for_scope(const threads_for_scope&) = delete;
  threads_for_scope& operator=(const threads_for_scope&) = delete;

 private:
  int before_;
};

// One thread, and more threads than this machine may have cores: the text
// written and the values read must not depend on it.
const int thread_counts[] = {1, 3, 8};

// Pieces, chunks and blocks far smaller than those of real arrays, so that
// the small texts of these tests are cut into many of them: pieces of 5
// values, chunks of 64 characters, blocks of 4 kB, and threads from 16 values
// left on. (Few blocks keep the parallel regions few: on a busy machine each
// may wait for a thread that has no processor.)
const array_file_work_sizes small_pieces = {16, 5, 64, 4096};

// A number of threads and how the work is cut, for writing or reading.
struct way_of_working {
  int threads;
  array_file_work_sizes sizes;
  std::string name;
};

std::vector<way_of_working> ways_of_working(const array_file_work_sizes& small) {
  std::vector<way_of_working> ways;
  for (const int threads : thread_counts) {
    const std::string name = std::to_string(threads) + (threads == 1 ? " thread" : " threads");
    ways.push_back({threads, default_work_sizes, name});
    if (threads > 1) ways.push_back({threads, small, name + ", small pieces"});
  }
  return ways;
}

// ---- an independent formatting: printf's %g, a nine-character field, the line rules

std::string printf_g(double x) {
  char text[64];
  std::snprintf(text, sizeof text, "%g", x);
  return text;
}
std::string printf_value(double x) { return printf_g(x); }
std::string printf_value(cplx z) { return "(" + printf_g(z.real()) + "," + printf_g(z.imag()) + ")"; }

template <typename T>
std::string field_of(T value) {
  const std::string text = printf_value(value);
  return std::string(text.size() < 9 ? 9 - text.size() : 0, ' ') + text + " ";
}

const std::string next_line = "\n  ";

template <typename T>
std::string expected_text(const blitz::Array<T, 1>& a) {
  std::string text = std::to_string(a.extent(0)) + "\n [ ";
  for (int i = 0; i < a.extent(0); ++i) {
    text += field_of(a(i));
    if ((i + 1) % 7 == 0) text += next_line;
  }
  return text + " ]";
}

std::string expected_text(const blitz::Array<cplx, 2>& a) {
  std::string text = std::to_string(a.extent(0)) + " x " + std::to_string(a.extent(1)) + "\n[ ";
  for (int r = 0; r < a.extent(0); ++r) {
    for (int c = 0; c < a.extent(1); ++c) {
      text += field_of(a(r, c));
      if ((c + 1) % 7 == 0) text += next_line;
    }
    if (r + 1 < a.extent(0)) text += next_line;
  }
  return text + "]\n";
}

std::string expected_text(const blitz::Array<cplx, 3>& a) {
  std::string text = std::to_string(a.extent(0)) + " x " + std::to_string(a.extent(1)) + " x " +
                     std::to_string(a.extent(2)) + "\n[ ";
  long count = 0;
  for (int i = 0; i < a.extent(0); ++i) {
    for (int j = 0; j < a.extent(1); ++j) {
      for (int k = 0; k < a.extent(2); ++k) {
        text += field_of(a(i, j, k));
        if (++count % 7 == 0) text += next_line;
      }
    }
  }
  return text + "]\n";
}

// ---- values of every kind, spread over the array

// Values whose text has every length and form: exponents from -310 to 300,
// both signs, zeros of both signs, values that round up to a power of ten,
// denormals, infinities and NaN.
double varied_number(std::uint64_t& state) {
  state = state * 6364136223846793005ULL + 1442695040888963407ULL;
  const std::uint64_t bits = state >> 11;
  const double unit = static_cast<double>(bits & 0xFFFFF) / double(0x100000);
  const int kind = static_cast<int>((bits >> 20) % 40);
  const double sign = (bits >> 26) & 1 ? -1.0 : 1.0;
  switch (kind) {
    case 0:
      return sign * 0.0;
    case 1:
      return sign * std::numeric_limits<double>::infinity();
    case 2:
      return std::numeric_limits<double>::quiet_NaN();
    case 3:
      return sign * 999999.5;
    case 4:
      return sign * 4.9e-324 * static_cast<double>(1 + (bits >> 27) % 1000);
    case 5:
      return sign * std::ldexp(1.0, static_cast<int>((bits >> 27) % 2000) - 1000);
    default:
      break;
  }
  const int exponent = static_cast<int>((bits >> 27) % 611) - 310;
  return sign * (1 + 9 * unit) * std::pow(10.0, exponent % 30 == 0 ? exponent : exponent % 12);
}

std::vector<cplx> varied_values(std::size_t n, std::uint64_t seed) {
  std::vector<cplx> v;
  v.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const double re = varied_number(seed);
    v.emplace_back(re, varied_number(seed));
  }
  return v;
}

// The value a formatted part reads back as, by strtod.
double strtod_of(double x) { return std::strtod(printf_g(x).c_str(), nullptr); }
cplx read_back(cplx z) { return {strtod_of(z.real()), strtod_of(z.imag())}; }
std::vector<cplx> read_back(const std::vector<cplx>& v) {
  std::vector<cplx> r;
  for (const cplx& z : v) r.push_back(read_back(z));
  return r;
}

template <int N>
std::vector<cplx> elements_of(const blitz::Array<cplx, N>& a) {
  return std::vector<cplx>(a.data(), a.data() + a.numElements());
}

// Whether the values are the expected ones, bit for bit (NaN as NaN).
bool same_values(const std::vector<cplx>& values, const std::vector<cplx>& expected,
                 std::string& first_difference) {
  if (values.size() != expected.size()) {
    first_difference = "count " + std::to_string(values.size()) + " for " + std::to_string(expected.size());
    return false;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (!same(values[i], expected[i])) {
      std::ostringstream out;
      out << "element " << i << ": read " << values[i] << ", expected " << expected[i];
      first_difference = out.str();
      return false;
    }
  }
  return true;
}

template <typename A>
void expect_written_on_any_threads(const A& a, const std::string& name,
                                   const array_file_work_sizes& small = small_pieces) {
  const std::string expected = expected_text(a);
  for (const way_of_working& way : ways_of_working(small)) {
    const threads_for_scope scope(way.threads);
    std::ostringstream out;
    write_array(out, a, way.sizes);
    const std::string text = out.str();
    EXPECT_EQ(text.size(), expected.size()) << name << ", " << way.name;
    const auto differ = std::mismatch(text.begin(), text.end(), expected.begin(), expected.end());
    EXPECT_TRUE(text == expected) << name << ", " << way.name << ": first difference at "
                                  << (differ.first - text.begin()) << ": written \""
                                  << text.substr(static_cast<std::size_t>(differ.first - text.begin()), 40)
                                  << "\", expected \""
                                  << expected.substr(
                                         static_cast<std::size_t>(differ.second - expected.begin()), 40)
                                  << "\"";
  }
}

}  // namespace

TEST(ArrayFileLarge, WrittenTextIsThatOfPrintfOnAnyThreads) {
  // Rows of a multiple of 7 values, rows longer than a piece of the writer,
  // one-value rows, and arrays of many pieces.
  const std::vector<cplx> v = varied_values(703, 1);
  blitz::Array<double, 1> real(501);
  for (int i = 0; i < real.extent(0); ++i) real(i) = v[static_cast<std::size_t>(i)].real();
  expect_written_on_any_threads(real, "real rank 1");
  expect_written_on_any_threads(cplx1(v), "complex rank 1");
  expect_written_on_any_threads(cplx2(12, 21, std::vector<cplx>(v.begin(), v.begin() + 12 * 21)), "12 x 21");
  expect_written_on_any_threads(cplx2(6, 97, std::vector<cplx>(v.begin(), v.begin() + 6 * 97)), "6 x 97");
  expect_written_on_any_threads(cplx2(200, 1, std::vector<cplx>(v.begin(), v.begin() + 200)), "200 x 1");
  expect_written_on_any_threads(cplx3(3, 5, 41, std::vector<cplx>(v.begin(), v.begin() + 3 * 5 * 41)),
                                "3 x 5 x 41");
}

TEST(ArrayFileLarge, NumbersNearARoundingTieAreWrittenAsPrintfWritesThem) {
  // Six-digit significands and a half (999999.5 among them, which rounds up
  // to the next power of ten), and powers of ten, a few units in the last
  // place either way, at every decimal exponent from -310 to 308: the six
  // digits printf rounds to, on either side of each tie.
  std::vector<double> numbers;
  std::uint64_t state = 11;
  for (int exponent = -310; exponent <= 308; ++exponent) {
    for (int k = 0; k < 60; ++k) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      const double significand =
          k % 7 == 1 ? 999999.5
                     : static_cast<double>(100000 + (state >> 33) % 900000) + (k % 2 == 0 ? 0.5 : 0.0);
      double x = (k % 3 == 0 ? 1.0 : significand) * std::pow(10.0, exponent - (k % 3 == 0 ? 0 : 5));
      for (int step = 0; step < k % 4; ++step) x = std::nextafter(x, k % 8 < 4 ? 0.0 : HUGE_VAL);
      numbers.push_back(k % 5 == 0 ? -x : x);
    }
  }
  blitz::Array<double, 1> a(static_cast<int>(numbers.size()));
  std::copy(numbers.begin(), numbers.end(), a.data());
  // Pieces of 500 values: some 75 of them.
  expect_written_on_any_threads(a, "numbers near a rounding tie", {16, 500, 64, 4096});
}

TEST(ArrayFileLarge, ViewsAreWrittenInTheirIndexOrder) {
  // A transposed matrix and a strided part of a volume: the text follows the
  // indices, not the storage.
  const std::vector<cplx> v = varied_values(20 * 30, 2);
  const blitz::Array<cplx, 2> m = cplx2(20, 30, v);
  expect_written_on_any_threads(blitz::Array<cplx, 2>(m.transpose(1, 0)), "transposed 30 x 20");
  const blitz::Array<cplx, 3> volume = cplx3(4, 5, 30, v);
  const blitz::Array<cplx, 3> part =
      volume(blitz::Range(1, 3, 2), blitz::Range::all(), blitz::Range(29, 0, -3));
  expect_written_on_any_threads(part, "strided part of a volume");
}

namespace {

// What one reading of a text gives.
struct reading {
  status result;
  std::vector<cplx> values;
  std::string rest;  // the text after where the stream was left (seekable streams, on success)
};

template <int N>
reading read_text(const std::string& text, bool seekable, const way_of_working& way) {
  const threads_for_scope scope(way.threads);
  blitz::Array<cplx, N> a;
  reading r;
  if (seekable) {
    std::istringstream in(text);
    r.result = read_array(in, a, way.sizes);
    in.clear();
    r.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  } else {
    test_support::unseekable_stream in(text);
    r.result = read_array(in, a, way.sizes);
  }
  r.values = elements_of(a);
  return r;
}

// Reads the text on one thread and on many, in large and small pieces, from
// a string and from a pipe: the same status everywhere (a pipe only ok or
// not), the same values, and a string read whole left just after the "]",
// before `rest`.
template <int N>
void expect_read_on_any_threads(const std::string& text, status expected, const std::vector<cplx>& values,
                                const std::string& rest, const std::string& name,
                                const array_file_work_sizes& small = small_pieces) {
  for (const bool seekable : {true, false}) {
    for (const way_of_working& way : ways_of_working(small)) {
      const std::string label = name + (seekable ? ", string, " : ", pipe, ") + way.name;
      const reading r = read_text<N>(text, seekable, way);
      if (seekable) {
        EXPECT_EQ(r.result, expected) << label;
        if (expected == status::ok) {
          EXPECT_TRUE(r.rest == rest) << label << ": left before \"" << r.rest.substr(0, 40) << "\", not \""
                                      << rest.substr(0, 40) << "\"";
        }
      } else {
        EXPECT_EQ(r.result == status::ok, expected == status::ok) << label << ": " << status_name(r.result);
      }
      std::string difference;
      EXPECT_TRUE(same_values(r.values, expected == status::ok ? values : std::vector<cplx>(), difference))
          << label << ": " << difference;
    }
  }
}

}  // namespace

TEST(ArrayFileLarge, TextsOfEveryRankReadBackOnAnyThreads) {
  const std::vector<cplx> v = varied_values(303, 3);
  const std::vector<cplx> expected = read_back(v);
  expect_read_on_any_threads<1>(expected_text(cplx1(v)), status::ok, expected, "", "rank 1");
  const std::vector<cplx> part(v.begin(), v.begin() + 12 * 21);
  expect_read_on_any_threads<2>(expected_text(cplx2(12, 21, part)), status::ok, read_back(part), "\n",
                                "12 x 21");
  const std::vector<cplx> volume(v.begin(), v.begin() + 3 * 5 * 19);
  expect_read_on_any_threads<3>(expected_text(cplx3(3, 5, 19, volume)) + "tail", status::ok,
                                read_back(volume), "\ntail", "3 x 5 x 19, text after it");
  std::vector<double> reals;
  for (const cplx& z : v) reals.push_back(z.real());
  blitz::Array<double, 1> axis(static_cast<int>(reals.size()));
  std::copy(reals.begin(), reals.end(), axis.data());
  std::vector<cplx> axis_values;
  for (const double x : reals) axis_values.emplace_back(strtod_of(x), 0.0);
  expect_read_on_any_threads<1>(expected_text(axis), status::ok, axis_values, "", "real rank 1");
}

namespace {

// n values of the form (k,-k) in a rank-1 text, with `replace` put in place
// of value `at` (when not negative).
std::string counted_text(long announced, long n, long at, const std::string& replace,
                         const std::string& end) {
  std::string text = std::to_string(announced) + "\n [ ";
  for (long k = 0; k < n; ++k) {
    text += k == at ? replace : "(" + std::to_string(k) + ",-" + std::to_string(k) + ")";
    text += k % 7 == 6 ? "\n  " : " ";
  }
  return text + end;
}

std::vector<cplx> counted_values(long n) {
  std::vector<cplx> v;
  for (long k = 0; k < n; ++k) v.emplace_back(static_cast<double>(k), -static_cast<double>(k));
  return v;
}

}  // namespace

TEST(ArrayFileLarge, FailuresLateInTheTextAreThoseOfReadingInTurn) {
  // Each failure stands among the last values, in the last chunks the
  // threads read (the text is one block of some 60 chunks): the status is
  // that of reading in turn.
  const long n = 250;
  const long late = n - 37;
  struct late_case {
    std::string name, text;
    status expected;
  };
  const late_case cases[] = {
      {"malformed complex value", counted_text(n, n, late, "(1;2)", "]"), status::bad_value},
      {"a word", counted_text(n, n, late, "word", "]"), status::bad_value},
      {"a number glued to a word", counted_text(n, n, late, "1.5x", "]"), status::bad_value},
      {"an unclosed value", counted_text(n, n, late, "(1,2", "]"), status::bad_value},
      {"the bracket early", counted_text(n, late, -1, "", "]"), status::short_data},
      {"the text ends", counted_text(n, late, -1, "", ""), status::short_data},
      {"the text ends inside a value", counted_text(n, late, -1, "", "(1,"), status::short_data},
      {"one value too many", counted_text(n - 1, n, -1, "", "]"), status::bad_value},
      {"no closing bracket", counted_text(n, n, -1, "", ""), status::bad_value},
      {"something else for the bracket", counted_text(n, n, -1, "", ")"), status::bad_value},
      {"a value too large for a double", counted_text(n, n, late, "(1e999,0)", "]"), status::bad_value},
  };
  for (const late_case& c : cases) expect_read_on_any_threads<1>(c.text, c.expected, {}, "", c.name);
}

TEST(ArrayFileLarge, OddValuesLateInTheTextReadAsInTurn) {
  // Blanks inside values, numbers too small for a double, non-finite values
  // and numbers longer than a block, all through the text: some chunks do
  // not read one value for each of their tokens, and reading goes on in
  // turn, with the values of reading in turn.
  const long n = 300;
  std::vector<cplx> expected = counted_values(n);
  std::string text = std::to_string(n) + "\n [ ";
  const std::string long_zeros = "0." + std::string(5000, '0') + "1e5002";
  for (long k = 0; k < n; ++k) {
    const std::string plain = "(" + std::to_string(k) + ",-" + std::to_string(k) + ")";
    switch (k % 97) {
      case 11:
        text += "( " + std::to_string(k) + " ,\n -" + std::to_string(k) + " )";
        break;
      case 12:
        text += "(-1e-400,1e-400)";
        expected[static_cast<std::size_t>(k)] = cplx(-0.0, 0.0);
        break;
      case 13:
        text += "(nan,-inf)";
        expected[static_cast<std::size_t>(k)] =
            cplx(std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::infinity());
        break;
      case 14:
        text += long_zeros;
        expected[static_cast<std::size_t>(k)] = cplx(10, 0);
        break;
      case 15:
        text += "+" + std::to_string(k) + " ";
        expected[static_cast<std::size_t>(k)] = cplx(static_cast<double>(k), 0);
        break;
      default:
        text += plain;
    }
    text += " ";
  }
  text += "]more";
  expect_read_on_any_threads<1>(text, status::ok, expected, "more", "odd values");
}

TEST(ArrayFileLarge, BlocksEndingInsideValuesReadAsInTurn) {
  // Blocks of 512 characters and chunks of 64 that end inside values, which
  // hold blanks and a number of 300 digits: chunks and blocks begin inside
  // them, values run past the text a block sees, and the text is read in
  // turn from there.
  const long n = 150;
  std::vector<cplx> expected = counted_values(n);
  std::string text = std::to_string(n) + "\n [ ";
  for (long k = 0; k < n; ++k) {
    if (k % 31 == 5) {
      const std::string digits = std::to_string(k);
      text += "( 0." + std::string(300, '0') + digits + "e" + std::to_string(300 + digits.size()) + " , -" +
              digits + " ) ";
    } else {
      text += "(" + std::to_string(k) + ",-" + std::to_string(k) + ") ";
    }
  }
  expect_read_on_any_threads<1>(text + "]", status::ok, expected, "", "blocks ending inside values",
                                {16, 5, 64, 512});
}

TEST(ArrayFileLarge, ChunksOfSingleTokensReadAsInTurn) {
  // Blocks of 16 characters cut into chunks of a token or two: a value with
  // blanks inside runs into the next chunks, whose tokens (its imaginary
  // part, say) must not be read as values of their own.
  const long n = 12;
  std::string text = std::to_string(n) + "\n [ ";
  for (long k = 0; k < n; ++k) text += "( " + std::to_string(k) + " , -" + std::to_string(k) + " ) ";
  expect_read_on_any_threads<1>(text + "]", status::ok, counted_values(n), "", "chunks of single tokens",
                                {2, 1, 1, 16});
}

TEST(ArrayFileLarge, ExtentsTheTextDoesNotBackClaimNoMemory) {
  // 10^15 values announced, 600 there: short from a string (by its length)
  // and from a pipe (whose values are gathered first).
  const std::string text = counted_text(0, 600, -1, "", "]");
  const std::string huge = "100000 x 100000 x 100000\n[ " + text.substr(text.find('[') + 2);
  expect_read_on_any_threads<3>(huge, status::short_data, {}, "", "huge extents");
}

TEST(ArrayFileRead, NumbersReadAsStrtodReadsThem) {
  // Numbers of every digit count and exponent near the limits of the quick
  // reading (2^53, 10^22, 19 digits), compared with strtod bit for bit.
  std::vector<std::string> numbers = {"9007199254740992",
                                      "9007199254740993",
                                      "9007199254740991",
                                      "1e22",
                                      "1e23",
                                      "-1e-22",
                                      "1e-23",
                                      "9999999999999999999",
                                      "99999999999999999999",
                                      "0.1",
                                      "-0.000123457",
                                      "123456.7e-2",
                                      "1.e5",
                                      ".5",
                                      "-.5e-3",
                                      "4.9e-324",
                                      "2.2250738585072011e-308",
                                      "1.7976931348623157e308",
                                      "0000000000000000000000001",
                                      "1.0000000000000000000000001",
                                      "7e-0",
                                      "8E+2",
                                      "0e999",
                                      "-0.0e-999"};
  std::uint64_t state = 7;
  for (int i = 0; i < 20000; ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const int digits = 1 + static_cast<int>((state >> 20) % 22);
    const int point = static_cast<int>((state >> 30) % static_cast<std::uint64_t>(digits + 1));
    const int exponent = static_cast<int>((state >> 40) % 70) - 35;
    std::string number = (state >> 50) & 1 ? "-" : "";
    std::uint64_t digit_state = state;
    for (int d = 0; d < digits; ++d) {
      if (d == point) number += ".";
      digit_state = digit_state * 2862933555777941757ULL + 3037000493ULL;
      number += static_cast<char>('0' + (digit_state >> 33) % 10);
    }
    if ((state >> 52) & 1) number += "e" + std::to_string(exponent);
    numbers.push_back(number);
  }
  std::string text = std::to_string(numbers.size()) + "\n [ ";
  for (const std::string& number : numbers) text += number + " ";
  std::istringstream in(text + "]");
  blitz::Array<cplx, 1> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const double expected = std::strtod(numbers[i].c_str(), nullptr);
    EXPECT_TRUE(same(a(static_cast<int>(i)).real(), expected))
        << numbers[i] << ": read " << a(static_cast<int>(i)).real() << ", strtod " << expected;
  }
}

// ------------------------------------------------------------------ extents line and values in two steps

TEST(ArrayFileExtents, ExtentsLineOfAnyRank) {
  struct extents_case {
    std::string text;
    std::vector<long long> extents;
    char next;  // the character after the "["
  };
  const extents_case cases[] = {
      {"7\n [ 1 ]", {7}, ' '},
      {"3 x 5\n[(1,0)]", {3, 5}, '('},
      {"  3\tx\n1 x 1\n[ ]\n", {3, 1, 1}, ' '},
      {"1 x 2 x 3 x 4 x 5 [", {1, 2, 3, 4, 5}, '\0'},
      {"+2 x -0 x 0[", {2, 0, 0}, '\0'},
      {"99999999999999999999999 x 2147483648 [", {LLONG_MAX, 2147483648LL}, '\0'},
  };
  // From a string and from a pipe, the stream is left just after the "[".
  const auto expect_extents = [](std::istream& in, const extents_case& c) {
    std::vector<long long> extents = {42};
    EXPECT_EQ(read_array_extents(in, extents), status::ok) << c.text;
    EXPECT_EQ(extents, c.extents) << c.text;
    EXPECT_EQ(in.get(), c.next == '\0' ? std::char_traits<char>::eof() : c.next) << c.text;
  };
  for (const extents_case& c : cases) {
    std::istringstream string_stream(c.text);
    expect_extents(string_stream, c);
    test_support::unseekable_stream pipe_stream(c.text);
    expect_extents(pipe_stream, c);
  }
}

TEST(ArrayFileExtents, TextsWithoutAnExtentsLine) {
  const std::string texts[] = {"",          "x 3 [",     "3 x [", "3 x 4",    "3 4 [", "3 x -1 [",
                               "3.5 x 2 [", "3 x 2 ] [", "abc",   "3 x 2x\n", "+-3 [", "- 3 ["};
  for (const std::string& text : texts) {
    std::istringstream in(text);
    std::vector<long long> extents = {42};
    EXPECT_EQ(read_array_extents(in, extents), status::bad_extents) << text;
    EXPECT_TRUE(extents.empty()) << text;
    EXPECT_TRUE(in.fail()) << text;
  }
}

TEST(ArrayFileExtents, ValuesFollowTheExtentsLineFromAPipe) {
  // Only the extents line is taken from the stream, so the values can be read
  // after it even from a stream that cannot seek.
  const std::vector<cplx> v = varied_values(100000, 4);
  const std::string text = expected_text(cplx2(250, 400, v));
  for (const int threads : thread_counts) {
    const threads_for_scope scope(threads);
    test_support::unseekable_stream in(text);
    std::vector<long long> extents;
    ASSERT_EQ(read_array_extents(in, extents), status::ok);
    ASSERT_EQ(extents, (std::vector<long long>{250, 400}));
    blitz::Array<cplx, 2> a;
    ASSERT_EQ(read_array_values(in, blitz::TinyVector<int, 2>(250, 400), a), status::ok);
    EXPECT_EQ(a.extent(0), 250);
    EXPECT_EQ(a.extent(1), 400);
    std::string difference;
    EXPECT_TRUE(same_values(elements_of(a), read_back(v), difference))
        << "threads " << threads << ": " << difference;
  }
}

TEST(ArrayFileExtents, ValuesOfOtherExtentsThanTheText) {
  // read_array_values reads the values for the extents it is given.
  std::istringstream in("2 x 3\n[ 1 2 3 4 5 6 ]\n");
  std::vector<long long> extents;
  ASSERT_EQ(read_array_extents(in, extents), status::ok);
  blitz::Array<cplx, 3> a(2, 2, 2);
  EXPECT_EQ(read_array_values(in, blitz::TinyVector<int, 3>(1, 2, 4), a), status::short_data);
  EXPECT_EQ(a.numElements(), 0u);
  EXPECT_TRUE(in.fail());
}
