// The array file writer's and reader's work on several threads. The writer
// cuts the values into pieces that threads format side by side in OpenMP
// tasks and that reach the stream in order. The reader takes a block of text
// from the stream and cuts it into chunks, each beginning where a token (a
// run of non-blanks) begins; threads count the chunks' tokens, which places
// each chunk's values in the array after those of the chunks before it, and
// then read them, both in plain OpenMP loops.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "focus/array_file_text_source.hpp"
#include "focus/array_file_value_storage.hpp"
#include "focus/array_file_work_sizes.hpp"

// Threads for work on `values` values: the calling thread alone below the
// least parallel count, else all that OpenMP offers.
int threads_for(long long values, const array_file_work_sizes& sizes);

// format(first, last, text) writes the text of the values [first, last) at
// `text` and returns its end; write(text, n) hands n characters to the stream.
using format_function = std::function<char*(long long first, long long last, char* text)>;
using write_function = std::function<void(const char* text, std::size_t n)>;

// Formats `total` values, pieces of sizes.values_per_piece at a time, on
// `threads` threads, each piece's text (at most chars_per_value a value) in
// a slot of a buffer, and writes the pieces' texts in order, while the
// threads go on formatting a few pieces each ahead. Throws std::bad_alloc.
void write_in_pieces(long long total, std::size_t chars_per_value, int threads,
                     const array_file_work_sizes& sizes, const format_function& format,
                     const write_function& write);

// Reads the values in a block of text ahead of the cursor on `threads`
// threads into storage from index `done` on, adding those read to `done` and
// moving the cursor past them. Values are taken only up to the first chunk
// whose reading does not account for each of its tokens as one value (a
// value with blanks inside, a malformed value, the block's end); reading in
// turn goes on from there, so the values, status and position are those of
// reading in turn. Returns the offset of the block's end, up to which reading
// in turn goes on. Throws std::bad_alloc.
std::uint64_t read_block_in_parallel(text_source& src, value_storage& storage, long long& done,
                                     long long count, int threads, const array_file_work_sizes& sizes);
