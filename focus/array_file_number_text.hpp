// Number text of the array file format: a double as printf's "%.6g" writes
// it, which is also the text of a stream in its default format.
#pragma once

#include <cstddef>

namespace array_file_detail {

// The powers of ten that a double holds exactly, 10^0 to 10^22: a product or
// quotient of an exact integer and one of them rounds once.
inline constexpr double exact_powers_of_ten[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                 1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
inline constexpr int max_exact_power = 22;
// The most characters of one number's text ("-1.23457e+308").
inline constexpr std::size_t max_number_chars = 13;

// Writes the "%.6g" text of x at p, which has room for max_number_chars, and
// returns the end of the text.
char* write_number_text(char* p, double x);
// The hand-written part of write_number_text: the same text for |x| from
// 1e-300 to 1e300 unless x lies within 1e-7 of a rounding tie of its sixth
// digit; null (nothing written) for those and for every other x.
char* write_number_text_quickly(char* p, double x);

}  // namespace array_file_detail
