// Number text of the array file format: a double as printf's "%.6g" writes
// it, which is also the text of a stream in its default format.
#pragma once

#include <cstddef>

// The most characters of one number's text ("-1.23457e+308").
inline constexpr std::size_t max_number_chars = 13;

// Writes the "%.6g" text of x at p, which has room for max_number_chars, and
// returns the end of the text.
char* write_number_text(char* p, double x);

// The hand-written part of write_number_text: the same text for |x| from
// 1e-300 to 1e300 unless x lies within 1e-7 of a rounding tie of its sixth
// digit; null (nothing written) for those and for every other x.
char* write_number_text_quickly(char* p, double x);
