// The array file writer's and reader's work on all cores, in OpenMP loops.
#include "focus/array_file_parallel.hpp"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>

#include "focus/array_file_scan.hpp"
#include "focus/array_file_threads.hpp"

namespace {

using cplx = std::complex<double>;

// Chunks per thread, so that a slow thread holds up little.
constexpr long long chunks_per_thread = 4;
// Enough text for one value of the writer's text and its line breaks.
constexpr long long chars_per_value = 48;
// The most text left after a block's end, so that its last values are seen
// whole before the block ends.
constexpr std::size_t largest_block_margin = 4096;

enum class chunk_stop { at_chunk_end, at_closing_bracket, array_full, failed };

// What threads learn of a chunk. Each record is written once per stage and
// has its cache line to itself: chunks of different threads stand side by side.
struct alignas(64) chunk {
  const char* start = nullptr;
  const char* end = nullptr;   // the next chunk's start
  long long tokens = 0;        // tokens beginning in [start, end) before any "]"
  long long first_index = 0;   // index in the array of its first value
  long long values_read = 0;   // values read from it
  const char* stop = nullptr;  // where its reading stopped
  chunk_stop how = chunk_stop::failed;
};

// The first token start at or after p (a non-blank after a blank), or limit.
const char* token_start_from(const char* p, const char* first, const char* limit) {
  if (p > first && !is_blank(p[-1])) {
    while (p < limit && !is_blank(*p)) ++p;
  }
  return skip_blanks(p, limit);
}

long long count_tokens(const char* first, const char* last) {
  if (const void* bracket = std::memchr(first, ']', static_cast<std::size_t>(last - first))) {
    last = static_cast<const char*>(bracket);
  }
  if (first == last) return 0;
  long long n = is_blank(*first) ? 0 : 1;
  for (const char* p = first + 1; p < last; ++p)
    n += static_cast<int>(is_blank(p[-1])) & static_cast<int>(!is_blank(*p));
  return n;
}

// Reads the values of one chunk into their places; a chunk's last value may
// run past its end, up to the limit of the visible text.
void read_chunk(chunk& c, const char* limit, window_end window, cplx* values, long long count) {
  const long long room = std::clamp(count - c.first_index, 0LL, c.tokens);
  cplx* const first = values + c.first_index;
  const char* p = c.start;
  long long read = 0;
  chunk_stop how = chunk_stop::failed;
  try {
    for (;;) {
      p = skip_blanks(p, limit);
      if (p >= c.end) {
        how = chunk_stop::at_chunk_end;
        break;
      }
      if (*p == ']') {
        how = chunk_stop::at_closing_bracket;
        break;
      }
      if (read == room) {
        if (c.first_index + read == count) how = chunk_stop::array_full;
        break;
      }
      if (scan_value(p, limit, window, first[read]) != scan_result::ok) break;
      ++read;
    }
  } catch (const std::exception&) {
    // Reading in turn meets the same value again and answers for it.
  }
  c.values_read = read;
  c.how = how;
  c.stop = p;
}

// Whether the chunk read one value for each of its tokens, so that the
// chunks after it were placed right; a chunk that filled the array is done.
bool read_as_counted(const chunk& c) {
  switch (c.how) {
    case chunk_stop::at_chunk_end:
    case chunk_stop::at_closing_bracket:
      return c.values_read == c.tokens;
    case chunk_stop::array_full:
      return true;
    case chunk_stop::failed:
      break;
  }
  return false;
}

// Takes the chunks' values in order as long as each chunk read as counted
// and began where the one before it stopped; the cursor goes to where the
// last one taken stopped.
void take_chunks(const std::vector<chunk>& chunks, text_source& src, long long& done) {
  const char* resume = src.cursor();
  for (std::size_t k = 0; k < chunks.size(); ++k) {
    const chunk& c = chunks[k];
    if (c.start != resume || !read_as_counted(c)) break;
    done += c.values_read;
    resume = c.stop;
    if (c.how != chunk_stop::at_chunk_end) break;
  }
  src.move_to(resume);
}

// The text a block takes: enough for the values left, at most a block, and
// no more than a stream of known length holds.
std::size_t block_length(const text_source& src, long long values_left, const array_file_work_sizes& sizes) {
  const long long largest = static_cast<long long>(std::max<std::size_t>(sizes.chars_per_block, 1));
  const long long margin = static_cast<long long>(std::min(largest_block_margin, sizes.chars_per_block / 8));
  long long wanted =
      values_left < largest / chars_per_value ? values_left * chars_per_value + 2 * margin : largest;
  wanted = std::min(wanted, largest);
  if (src.remaining() >= 0) wanted = std::min(wanted, src.remaining());
  return static_cast<std::size_t>(wanted);
}

// Where the block of `length` characters from the cursor ends: where the
// text ends, if it ends within; else at a token start some way before the
// block's length, so that the values before it are seen whole.
const char* block_end(const text_source& src, std::size_t length, const array_file_work_sizes& sizes) {
  const char* first = src.cursor();
  if (src.end_of_window() == window_end::text_ends && src.visible() <= length) return src.limit();
  length = std::min(length, src.visible());
  const std::size_t margin = std::min(largest_block_margin, sizes.chars_per_block / 8);
  const char* cut = first + (length - std::min(length, margin));
  return token_start_from(cut, first, first + length);
}

// Cuts [first, end) into chunks that begin at the token starts after even
// shares of the text.
std::vector<chunk> cut_into_chunks(const char* first, const char* end, long long n) {
  std::vector<chunk> chunks(static_cast<std::size_t>(n));
  const std::size_t length = static_cast<std::size_t>(end - first);
  const char* start = first;
  for (long long k = 0; k < n; ++k) {
    chunk& c = chunks[static_cast<std::size_t>(k)];
    c.start = start;
    const char* share_end = first + length * static_cast<std::size_t>(k + 1) / static_cast<std::size_t>(n);
    c.end = k + 1 == n ? end : token_start_from(std::max(share_end, start), first, end);
    start = c.end;
  }
  return chunks;
}

}  // namespace

int threads_for(long long values, const array_file_work_sizes& sizes) {
  if (values < std::max(sizes.least_parallel_values, 2LL)) return 1;
  if (sizes.threads == thread_choice::as_openmp_offers) return std::max(1, omp_get_max_threads());
  return threads_with_a_processor_each();
}

void write_in_pieces(long long total, std::size_t chars_per_value, int threads,
                     const array_file_work_sizes& sizes, const format_function& format,
                     const write_function& write) {
  const long long per_piece = std::clamp(sizes.values_per_piece, 1LL, total);
  const long long pieces = (total + per_piece - 1) / per_piece;
  threads = static_cast<int>(std::min<long long>(threads, pieces));
  const std::size_t capacity = static_cast<std::size_t>(per_piece) * chars_per_value;
  const std::unique_ptr<char[]> buffers(new char[static_cast<std::size_t>(threads) * capacity]);
  const auto format_piece = [&](long long piece, char* text) {
    const long long first = piece * per_piece;
    return static_cast<std::size_t>(format(first, std::min(total, first + per_piece), text) - text);
  };
  if (threads == 1) {
    for (long long piece = 0; piece < pieces; ++piece)
      write(buffers.get(), format_piece(piece, buffers.get()));
    return;
  }
#pragma omp parallel for ordered schedule(dynamic, 1) num_threads(threads)
  for (long long piece = 0; piece < pieces; ++piece) {
    char* const text = buffers.get() + static_cast<std::size_t>(omp_get_thread_num()) * capacity;
    const std::size_t length = format_piece(piece, text);
#pragma omp ordered
    write(text, length);
  }
}

std::uint64_t read_block_in_parallel(text_source& src, value_storage& storage, long long& done,
                                     long long count, int threads, const array_file_work_sizes& sizes) {
  const std::size_t length = block_length(src, count - done, sizes);
  src.ensure(length);
  const char* first = src.cursor();
  const char* end = block_end(src, length, sizes);
  const std::uint64_t until = src.offset() + static_cast<std::uint64_t>(end - first);
  const long long n_chunks = std::min(static_cast<long long>(static_cast<std::size_t>(end - first) /
                                                             std::max<std::size_t>(sizes.chars_per_chunk, 1)),
                                      threads * chunks_per_thread);
  if (n_chunks < 2) return until;
  std::vector<chunk> chunks = cut_into_chunks(first, end, n_chunks);

  // Every token takes a character and a blank, or stands last.
  storage.make_room(std::min(count, done + static_cast<long long>((end - first) / 2 + 1)));
  const char* limit = src.limit();
  const window_end window = src.end_of_window();
#pragma omp parallel num_threads(threads)
  {
#pragma omp for schedule(dynamic, 1)
    for (long long k = 0; k < n_chunks; ++k) {
      chunk& c = chunks[static_cast<std::size_t>(k)];
      c.tokens = count_tokens(c.start, c.end);
    }
#pragma omp for schedule(dynamic, 1) nowait
    for (long long k = 0; k < n_chunks; ++k) {
      chunk& c = chunks[static_cast<std::size_t>(k)];
      c.first_index = done;
      for (long long j = 0; j < k; ++j) c.first_index += chunks[static_cast<std::size_t>(j)].tokens;
      read_chunk(c, limit, window, storage.data(), count);
    }
  }
  take_chunks(chunks, src, done);
  return until;
}
