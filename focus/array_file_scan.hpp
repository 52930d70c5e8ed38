// Values in the array file text as the reader takes them: a real number as
// the stream reads one (a leading "+", "inf" and "nan" included), or "(re,im)"
// or "(re)", with blanks allowed between the parts. The text is seen through
// a window that may end before the text does.
#pragma once

#include <complex>

// Blank, tab, line break, vertical tab, form feed, carriage return.
inline bool is_blank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

const char* skip_blanks(const char* p, const char* limit);

// Whether the text ends where the window [p, limit) ends, or goes on beyond.
enum class window_end { text_goes_on, text_ends };

enum class scan_result {
  ok,
  short_data,       // the text ends, or the "]" comes, where a value should start or go on
  bad_value,        // what stands there is not a value, or a value not followed by a separator
  needs_more_text,  // the characters beyond the window could change the answer
};

// Scans the value at p after any blanks. On ok p moves past the value; on
// short_data and bad_value to where reading stops (past the blanks, before
// what cannot be read, past a wrong separator of a complex value); on
// needs_more_text p says nothing.
scan_result scan_value(const char*& p, const char* limit, window_end end, std::complex<double>& z);
