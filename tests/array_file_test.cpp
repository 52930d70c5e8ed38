#include "focus/array_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "program_runner.hpp"

namespace {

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

// A stream buffer that cannot seek, as a pipe.
class pipe_buffer : public std::streambuf {
 public:
  explicit pipe_buffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 private:
  std::string text_;
};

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
  pipe_buffer good("2 x 2\n[ (1,2) 3 (4) (5,-6) ]\n");
  std::istream in(&good);
  blitz::Array<cplx, 2> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, {{1, 2}, 3, 4, {5, -6}}, "pipe");

  pipe_buffer short_text("3\n [ 1 2 ]");
  std::istream in_short(&short_text);
  blitz::Array<cplx, 1> b(3);
  EXPECT_EQ(read_array(in_short, b), status::short_data);
  EXPECT_EQ(b.numElements(), 0u);
}

TEST(ArrayFileRead, PipeWithExtentsItDoesNotBack) {
  // A pipe gives no length to check first; 10^15 announced values followed by
  // one are found short without claiming the memory of the extents.
  pipe_buffer huge("100000 x 100000 x 100000\n[ (1,0) ]\n");
  std::istream in(&huge);
  blitz::Array<cplx, 3> a(2, 2, 2);
  EXPECT_EQ(read_array(in, a), status::short_data);
  EXPECT_EQ(a.numElements(), 0u);

  pipe_buffer missing_bracket("2\n [ 1 2");
  std::istream in_missing(&missing_bracket);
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
  // Read one character at a time, the reader sees the first 128 characters of
  // a number; these numbers continue (exponent, nan sequence) right there.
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
  pipe_buffer text(written(cplx1(values)));
  std::istream in(&text);
  blitz::Array<cplx, 1> a;
  ASSERT_EQ(read_array(in, a), status::ok);
  expect_values(a, expected, "pipe round trip");
}

}  // namespace
