// Throughput of the array file writer and reader on complex rank-3 arrays, in
// values per second: a focal field of the 61 x 61 x 121 grid and a large
// 128 x 128 x 256 one, each on one thread and with a thread for every core.
// The text goes to and from memory (the writer and reader alone) and through
// a real file in the temporary directory (as the programs write and read it,
// file system included). Memory comes from the programs' allocation functions,
// which place blocks of 2 MB or more on huge pages, and is fresh for every
// array read, as in a program.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "focus/array_file.hpp"

namespace {

using cplx = std::complex<double>;

// A field with the varied digits and exponents of a real focal field.
blitz::Array<cplx, 3> sample_field(int n0, int n1, int n2) {
  blitz::Array<cplx, 3> a(n0, n1, n2);
  for (int i = 0; i < n0; ++i) {
    for (int j = 0; j < n1; ++j) {
      for (int k = 0; k < n2; ++k) {
        const double r = 0.05 * (i + j) + 0.01 * k;
        a(i, j, k) = std::polar(std::exp(-r * r), 3.0 * r);
      }
    }
  }
  return a;
}

// Text kept in memory that is written again and again: the storage is
// reused, so only the writing is measured.
class memory_sink : public std::streambuf {
 public:
  void rewind() { text_.clear(); }
  std::size_t size() const { return text_.size(); }

 protected:
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    text_.insert(text_.end(), s, s + n);
    return n;
  }
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) text_.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::vector<char> text_;
};

// Text in memory read as a seekable stream, without copying it.
class memory_source : public std::streambuf {
 public:
  explicit memory_source(const std::string& text) {
    char* first = const_cast<char*>(text.data());
    setg(first, first, first + text.size());
  }

 protected:
  pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override {
    const off_type base = dir == std::ios_base::beg   ? 0
                          : dir == std::ios_base::cur ? gptr() - eback()
                                                      : egptr() - eback();
    return seekpos(pos_type(base + off), which);
  }
  pos_type seekpos(pos_type pos, std::ios_base::openmode) override {
    const off_type at = off_type(pos);
    if (at < 0 || at > egptr() - eback()) return pos_type(off_type(-1));
    setg(eback(), eback() + at, egptr());
    return pos;
  }
};

// A file in the temporary directory, removed at the end.
class scratch_file {
 public:
  scratch_file() {
    const char* dir = std::getenv("TMPDIR");
    path_ =
        std::string(dir != nullptr ? dir : "/tmp") + "/array_file_bench_" + std::to_string(getpid()) + ".bar";
  }
  ~scratch_file() { std::remove(path_.c_str()); }
  scratch_file(const scratch_file&) = delete;
  scratch_file& operator=(const scratch_file&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Arguments: the three extents and the number of threads (0: all cores).
blitz::Array<cplx, 3> field_of(const benchmark::State& state) {
  return sample_field(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                      static_cast<int>(state.range(2)));
}

int use_threads(const benchmark::State& state) {
  const int threads = state.range(3) > 0 ? static_cast<int>(state.range(3)) : omp_get_num_procs();
  omp_set_num_threads(threads);
  return threads;
}

void set_counters(benchmark::State& state, long values, int threads) {
  state.counters["values_per_second"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = threads;
}

void write_to_memory(benchmark::State& state) {
  const blitz::Array<cplx, 3> a = field_of(state);
  const int threads = use_threads(state);
  memory_sink sink;
  std::ostream out(&sink);
  // A first writing gives the sink its room.
  write_array(out, a);
  for (auto _ : state) {
    sink.rewind();
    write_array(out, a);
    benchmark::DoNotOptimize(sink.size());
  }
  set_counters(state, static_cast<long>(a.numElements()), threads);
}

void write_to_file(benchmark::State& state) {
  const blitz::Array<cplx, 3> a = field_of(state);
  const int threads = use_threads(state);
  const scratch_file file;
  for (auto _ : state) {
    std::ofstream out(file.path());
    write_array(out, a);
    out.close();
    if (out.fail()) state.SkipWithError("write failed");
  }
  set_counters(state, static_cast<long>(a.numElements()), threads);
}

std::string written(const blitz::Array<cplx, 3>& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

void read_from_memory(benchmark::State& state) {
  const std::string text = written(field_of(state));
  const int threads = use_threads(state);
  long values = 0;
  for (auto _ : state) {
    memory_source source(text);
    std::istream in(&source);
    blitz::Array<cplx, 3> a;
    if (read_array(in, a) != array_read_status::ok) state.SkipWithError("read failed");
    values = static_cast<long>(a.numElements());
    benchmark::DoNotOptimize(a.data());
  }
  set_counters(state, values, threads);
}

void read_from_file(benchmark::State& state) {
  const scratch_file file;
  {
    std::ofstream out(file.path());
    write_array(out, field_of(state));
  }
  const int threads = use_threads(state);
  long values = 0;
  for (auto _ : state) {
    std::ifstream in(file.path());
    blitz::Array<cplx, 3> a;
    if (read_array(in, a) != array_read_status::ok) state.SkipWithError("read failed");
    values = static_cast<long>(a.numElements());
    benchmark::DoNotOptimize(a.data());
  }
  set_counters(state, values, threads);
}

// Each shape on one thread, then on all cores, so that the two stand side
// by side. On a shared machine run with --benchmark_repetitions: the least
// time ("min") and the highest rate ("max") are the figures to compare.
void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n0", "n1", "n2", "threads"});
  for (const int threads : {1, 0}) b->Args({61, 61, 121, threads});
  for (const int threads : {1, 0}) b->Args({128, 128, 256, threads});
  b->Unit(benchmark::kMillisecond)->UseRealTime();
  b->ComputeStatistics("min",
                       [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
  b->ComputeStatistics("max",
                       [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

BENCHMARK(write_to_memory)->Apply(shapes);
BENCHMARK(write_to_file)->Apply(shapes);
BENCHMARK(read_from_memory)->Apply(shapes);
BENCHMARK(read_from_file)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
