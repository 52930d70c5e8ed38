// The values of a window of the array file text, as the reader takes them:
// one at a time (array_file_scan.cpp), or all of a window's on several
// threads (array_file_parallel_reader.cpp). A value is a real number as the
// stream reads one (a leading "+", "inf" and "nan" included), "(re,im)" or
// "(re)", with blanks allowed between the parts. A window ends after a blank
// or where the text ends, so that no number runs past it.
#pragma once

#include <complex>
#include <cstddef>

namespace array_file_detail {

// Blank, tab, line break, vertical tab, form feed, carriage return.
inline bool is_blank(char c) { return c == ' ' || static_cast<unsigned char>(c - '\t') <= '\r' - '\t'; }

inline const char* skip_blanks(const char* p, const char* limit) {
  while (p < limit && is_blank(*p)) ++p;
  return p;
}

// Whether the text ends where the window [p, limit) ends, or goes on.
enum class window_end { text_goes_on, text_ends };

enum class scan_result {
  ok,
  short_data,       // the text ends, or the "]" comes, where a value should start or go on
  bad_value,        // what stands there is not a value, or a value not followed by a separator
  needs_more_text,  // the value goes on beyond the window
};

// Scans the value at p after any blanks; on ok p moves past it.
scan_result scan_value(const char*& p, const char* limit, window_end end, std::complex<double>& z);

// Reads the values in the window [first, limit) on `threads` threads into
// `values` (room for all the window may hold) from index `done` on, adding
// those read to `done`; returns where their text ends. The window is cut into chunks, each beginning where a
// token (a run of non-blanks) begins; threads count the chunks' tokens, whose sum over the chunks before one
// places its values, and then read them. Values are taken up to the first chunk that does not read one value
// for each of its tokens (a value with blanks inside, a malformed one, the window's end): the caller reads on
// in turn from there.
const char* read_window_in_parallel(const char* first, const char* limit, window_end end,
                                    std::complex<double>* values, long long& done, long long count,
                                    int threads, std::size_t chars_per_chunk);

}  // namespace array_file_detail
