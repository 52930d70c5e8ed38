// A caller's own global names, linked into every link-line program beside its
// main: names the suite's archives and object modules use for helpers of
// their own, with the signatures those helpers have, so that a helper left in
// the global namespace makes the link fail with a multiple definition (or,
// where the linker takes the caller's, changes a calculator's result).
#include <cstdio>

struct memory_count {
  double bytes = 0;
};

memory_count larger(const memory_count& a, const memory_count& b) { return a.bytes < b.bytes ? b : a; }

double grid_step(int n, double lo, double hi) { return n > 1 ? (hi - lo) / (n - 1) : 0.0; }

void report_progress(long long done, long long total) { std::printf("%lld of %lld\n", done, total); }

class focal_sum {
 public:
  static double work_bytes(double nx, double ny, double nz, double n_theta, double n_phi, int threads);
};

double focal_sum::work_bytes(double nx, double ny, double nz, double n_theta, double n_phi, int threads) {
  return nx * ny * nz * n_theta * n_phi * threads;
}

class far_field_sum {
 public:
  static double work_bytes(long long nx, long long ny, long long nz, long long n_theta, long long n_phi,
                           int threads);
};

double far_field_sum::work_bytes(long long nx, long long ny, long long nz, long long n_theta, long long n_phi,
                                 int threads) {
  return static_cast<double>(nx * ny * nz * n_theta * n_phi * threads);
}

void expansion_remainder_bounds(double radius, double* bounds) { bounds[0] = radius; }
