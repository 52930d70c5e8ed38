// The array file writer's and reader's work on several threads: the writer
// in OpenMP tasks, the reader in OpenMP loops.
#include "focus/array_file_parallel.hpp"

#include <omp.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include "focus/array_file_scan.hpp"

namespace {

using cplx = std::complex<double>;

// Pieces of text that each thread may have formatted ahead of the stream.
constexpr long long slots_per_thread = 2;
// Chunks of a block per thread, so that a slow thread holds up little.
constexpr long long chunks_per_thread = 8;
// A block's text for each value left: enough for one value of the writer's
// text and its line breaks.
constexpr long long block_chars_per_value = 48;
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

// Tokens that begin in [first, last) before any "]". Each blank that a
// non-blank follows ends the text before a token; written so that the
// compiler vectorises it (6.7 GB/s against 3.1 GB/s for a plain loop).
long long count_tokens(const char* first, const char* last) {
  if (const void* bracket = std::memchr(first, ']', static_cast<std::size_t>(last - first))) {
    last = static_cast<const char*>(bracket);
  }
  if (first == last) return 0;
  long long tokens = is_blank(*first) ? 0 : 1;
  const std::size_t length = static_cast<std::size_t>(last - first);
  constexpr std::size_t stretch = 4096;
  for (std::size_t from = 1; from < length; from += stretch) {
    const std::size_t to = std::min(length, from + stretch);
    unsigned int starts = 0;
    for (std::size_t i = from; i < to; ++i)
      starts +=
          static_cast<unsigned int>(is_blank(first[i - 1])) & static_cast<unsigned int>(!is_blank(first[i]));
    tokens += starts;
  }
  return tokens;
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
  long long wanted = values_left < largest / block_chars_per_value
                         ? values_left * block_chars_per_value + 2 * margin
                         : largest;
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

}  // namespace

int threads_for(long long values, const array_file_work_sizes& sizes) {
  if (values < std::max(sizes.least_parallel_values, 2LL)) return 1;
  return std::max(1, omp_get_max_threads());
}

void write_in_pieces(long long total, std::size_t chars_per_value, int threads,
                     const array_file_work_sizes& sizes, const format_function& format,
                     const write_function& write) {
  const long long per_piece = std::clamp(sizes.values_per_piece, 1LL, total);
  const long long pieces = (total + per_piece - 1) / per_piece;
  const std::size_t capacity = static_cast<std::size_t>(per_piece) * chars_per_value;
  const auto format_piece = [&](long long piece, char* text) {
    const long long first = piece * per_piece;
    return static_cast<std::size_t>(format(first, std::min(total, first + per_piece), text) - text);
  };
  if (threads == 1 || pieces == 1) {
    const std::unique_ptr<char[]> text(new char[capacity]);
    for (long long piece = 0; piece < pieces; ++piece) write(text.get(), format_piece(piece, text.get()));
    return;
  }
  // Piece k is formatted into slot k % slots, once the piece before it in the
  // slot is written; the writes follow each other in the pieces' order. So
  // the threads format up to `slots` pieces ahead of the stream.
  const long long slots = std::min(pieces, slots_per_thread * threads);
  const std::unique_ptr<char[]> texts(new char[static_cast<std::size_t>(slots) * capacity]);
  std::vector<std::size_t> lengths(static_cast<std::size_t>(slots));
  std::size_t* const length = lengths.data();
  // Stands for the stream in the tasks' dependences.
  [[maybe_unused]] char stream_turn = 0;
  // No more threads than pieces: each thread of a region is woken and waited for.
  const int team = static_cast<int>(std::min<long long>(threads, pieces));
#pragma omp parallel num_threads(team)
#pragma omp masked
  for (long long piece = 0; piece < pieces; ++piece) {
    const std::size_t slot = static_cast<std::size_t>(piece % slots);
    char* const text = texts.get() + slot * capacity;
#pragma omp task depend(out : length[slot]) firstprivate(piece, slot, text)
    length[slot] = format_piece(piece, text);
#pragma omp task depend(in : length[slot]) depend(inout : stream_turn) firstprivate(slot, text)
    write(text, length[slot]);
  }
}

std::uint64_t read_block_in_parallel(text_source& src, value_storage& storage, long long& done,
                                     long long count, int threads, const array_file_work_sizes& sizes) {
  const std::size_t length = block_length(src, count - done, sizes);
  src.ensure(length);
  const char* const first = src.cursor();
  const char* const end = block_end(src, length, sizes);
  const std::uint64_t until = src.offset() + static_cast<std::uint64_t>(end - first);
  const std::size_t chunk_chars = std::max<std::size_t>(
      {sizes.chars_per_chunk,
       static_cast<std::size_t>(end - first) / static_cast<std::size_t>(chunks_per_thread * threads), 1});
  std::vector<chunk> chunks;
  for (const char* start = first; start < end;) {
    const char* next = start + chunk_chars < end ? token_start_from(start + chunk_chars, first, end) : end;
    chunks.push_back(chunk{start, next});
    start = next;
  }
  if (chunks.size() < 2) return until;
  // Every token takes a character and a blank, or stands last.
  const long long room = std::min(count, done + static_cast<long long>((end - first) / 2 + 1));
  const char* const limit = src.limit();
  const window_end window = src.end_of_window();
  const long long n_chunks = static_cast<long long>(chunks.size());
  bool out_of_memory = false;
  // One thread makes the storage while the others count the chunks' tokens,
  // which place each chunk's values after those of the chunks before it;
  // then the chunks are read side by side, by no more threads than chunks.
  const int team = static_cast<int>(std::min<long long>(threads, n_chunks));
#pragma omp parallel num_threads(team)
  {
#pragma omp single nowait
    try {
      storage.make_room(room);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
    }
#pragma omp for schedule(dynamic, 1)
    for (long long k = 0; k < n_chunks; ++k) {
      chunk& c = chunks[static_cast<std::size_t>(k)];
      c.tokens = count_tokens(c.start, c.end);
    }
#pragma omp single
    {
      long long index = done;
      for (chunk& c : chunks) {
        c.first_index = index;
        index += c.tokens;
      }
    }
    if (!out_of_memory) {
#pragma omp for schedule(dynamic, 1)
      for (long long k = 0; k < n_chunks; ++k)
        read_chunk(chunks[static_cast<std::size_t>(k)], limit, window, storage.data(), count);
    }
  }
  if (out_of_memory) throw std::bad_alloc();
  take_chunks(chunks, src, done);
  return until;
}
