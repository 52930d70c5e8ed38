// Throughput of the array file writer and reader on complex rank-3 arrays, in
// values per second: a focal field of the 61 x 61 x 121 grid and a large
// 128 x 128 x 256 one, each on one thread and on all cores. The text goes
// through a real file, as the programs write and read it.
#include <benchmark/benchmark.h>
#include <omp.h>
#include <unistd.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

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

// A file in the temporary directory, removed at the end.
class scratch_file {
 public:
  scratch_file() {
    const char* dir = std::getenv("TMPDIR");
    path_ =
        std::string(dir != nullptr ? dir : "/tmp") + "/array_file_bench_" + std::to_string(getpid()) + ".bar";
  }
  ~scratch_file() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Arguments: the three extents and the number of threads (0: all cores).
blitz::Array<cplx, 3> field_of(const benchmark::State& state) {
  return sample_field(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                      static_cast<int>(state.range(2)));
}

int threads_of(const benchmark::State& state) {
  return state.range(3) > 0 ? static_cast<int>(state.range(3)) : omp_get_num_procs();
}

void set_counters(benchmark::State& state, long values, int threads) {
  state.counters["values_per_second"] =
      benchmark::Counter(static_cast<double>(values), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["threads"] = threads;
}

void write_rank3(benchmark::State& state) {
  const blitz::Array<cplx, 3> a = field_of(state);
  const int threads = threads_of(state);
  omp_set_num_threads(threads);
  const scratch_file file;
  for (auto _ : state) {
    std::ofstream out(file.path());
    write_array(out, a);
    out.close();
    if (out.fail()) state.SkipWithError("write failed");
  }
  set_counters(state, static_cast<long>(a.numElements()), threads);
}

void read_rank3(benchmark::State& state) {
  const int threads = threads_of(state);
  const scratch_file file;
  {
    std::ofstream out(file.path());
    write_array(out, field_of(state));
  }
  omp_set_num_threads(threads);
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

void shapes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"n0", "n1", "n2", "threads"});
  for (const int threads : {1, 0}) {
    b->Args({61, 61, 121, threads});
    b->Args({128, 128, 256, threads});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

BENCHMARK(write_rank3)->Apply(shapes);
BENCHMARK(read_rank3)->Apply(shapes);

}  // namespace

BENCHMARK_MAIN();
