// The array file format's "%.6g" writer against std::to_chars (general
// notation, precision 6: the text of printf's "%.6g"), on doubles from the
// whole range: random bit patterns, values at and beside rounding ties of the
// sixth digit, subnormals, zeros of both signs, and the quick way's own range
// from 1e-300 to 1e300.
#include "focus/array_file_number_text.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using array_file_detail::max_number_chars;
using array_file_detail::write_number_text;
using array_file_detail::write_number_text_quickly;

std::string to_chars_text(double x) {
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, x, std::chars_format::general, 6).ptr);
}

std::string written_text(double x) {
  char text[max_number_chars];
  return std::string(text, write_number_text(text, x));
}

double from_bits(std::uint64_t bits) {
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Counts the values whose text differs from to_chars' and reports the first
// few, with their bits in hexadecimal.
void expect_texts_of_to_chars(const std::vector<double>& values, const std::string& name) {
  int differences = 0;
  for (const double x : values) {
    const std::string expected = to_chars_text(x);
    const std::string text = written_text(x);
    if (text == expected) continue;
    if (++differences <= 5) {
      std::uint64_t bits;
      std::memcpy(&bits, &x, sizeof bits);
      ADD_FAILURE() << name << ": bits " << std::hex << bits << " written \"" << text << "\", to_chars \""
                    << expected << "\"";
    }
  }
  EXPECT_EQ(differences, 0) << name << ", of " << values.size() << " values";
}

TEST(ArrayFileNumberText, RandomBitPatterns) {
  // Every exponent, subnormals, infinities and NaN payloads alike.
  std::mt19937_64 random(20261214);
  std::vector<double> values;
  for (int i = 0; i < 2000000; ++i) values.push_back(from_bits(random()));
  expect_texts_of_to_chars(values, "random bits");
}

TEST(ArrayFileNumberText, RoundingTiesOfTheSixthDigit) {
  // Six digits and a half, times every power of ten from 1e-310 to 1e300, and
  // the doubles a few units in the last place either way: printf rounds the
  // exact binary value, which lies on one side of the tie or on it.
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int exponent = -310; exponent <= 300; ++exponent) {
    for (int k = 0; k < 40; ++k) {
      const double digits = k == 0 ? 999999.5 : static_cast<double>(100000 + random() % 900000) + 0.5;
      double x = digits * std::pow(10.0, exponent - 5);
      for (int step = 0; step < 4; ++step) x = std::nextafter(x, 0.0);
      for (int step = 0; step < 9; ++step, x = std::nextafter(x, HUGE_VAL)) {
        values.push_back(x);
        values.push_back(-x);
      }
    }
  }
  expect_texts_of_to_chars(values, "rounding ties");
}

TEST(ArrayFileNumberText, SpecialValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double denorm_min = std::numeric_limits<double>::denorm_min();
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      inf,
                                      -inf,
                                      nan,
                                      -nan,
                                      denorm_min,
                                      -denorm_min,
                                      2.2250738585072009e-308,
                                      2.2250738585072014e-308,
                                      std::numeric_limits<double>::max(),
                                      1e-300,
                                      1e300,
                                      1e-5,
                                      1e-4,
                                      99999.95,
                                      999999.5,
                                      1e6,
                                      123456,
                                      0.000123456789,
                                      1.5e-7};
  expect_texts_of_to_chars(values, "special values");
  for (const double x : values) EXPECT_LE(written_text(x).size(), max_number_chars) << to_chars_text(x);
}

TEST(ArrayFileNumberText, QuickWayAnswersAlmostEverywhereInItsRange) {
  // Values spread evenly in magnitude over 1e-300 .. 1e300: the quick way
  // leaves only those within 1e-7 of a rounding tie to to_chars, and agrees
  // with it wherever it answers.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> exponent(-300, 300);
  int answered = 0;
  const int n = 1000000;
  for (int i = 0; i < n; ++i) {
    const double x = (i % 2 == 0 ? 1 : -1) * std::pow(10.0, exponent(random));
    char text[max_number_chars];
    char* end = write_number_text_quickly(text, x);
    if (end == nullptr) continue;
    ++answered;
    ASSERT_EQ(std::string(text, end), to_chars_text(x)) << x;
  }
  EXPECT_GT(answered, n - n / 1000) << "the quick way answered for " << answered << " of " << n;
}

}  // namespace
