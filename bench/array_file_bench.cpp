// Throughput of the array file writer and reader on a focal-field sized
// complex rank-3 array, in values per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <complex>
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

std::string written(const blitz::Array<cplx, 3>& a) {
  std::ostringstream out;
  write_array(out, a);
  return out.str();
}

void set_counters(benchmark::State& state, long values, std::size_t text_bytes) {
  state.SetItemsProcessed(state.iterations() * values);
  state.SetBytesProcessed(state.iterations() * static_cast<long>(text_bytes));
}

void write_rank3(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const blitz::Array<cplx, 3> a = sample_field(n, n, 2 * n);
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::ostringstream out;
    write_array(out, a);
    bytes = static_cast<std::size_t>(out.tellp());
    benchmark::DoNotOptimize(bytes);
  }
  set_counters(state, static_cast<long>(a.numElements()), bytes);
}

void read_rank3(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = written(sample_field(n, n, 2 * n));
  long values = 0;
  for (auto _ : state) {
    std::istringstream in(text);
    blitz::Array<cplx, 3> a;
    if (read_array(in, a) != array_read_status::ok) state.SkipWithError("read failed");
    values = static_cast<long>(a.numElements());
    benchmark::DoNotOptimize(a.data());
  }
  set_counters(state, values, text.size());
}

// 128 x 128 x 256: 4.2 million values, some 80 MB of text.
BENCHMARK(write_rank3)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(read_rank3)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
