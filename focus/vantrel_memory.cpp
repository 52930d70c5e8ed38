// The memory counts of the focal-field calculator, array by array as
// vantrel.cpp makes them.
#include "focus/array_file.hpp"
#include "focus/vantrel.hpp"
#include "numerics/focal_sum.hpp"

using namespace vantrel_internal;

namespace {

double pupil_points(const vantrel_parameters& p) { return static_cast<double>(p.Ntheta) * p.Nphi; }

double focal_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Nx) * static_cast<double>(p.Ny) * static_cast<double>(p.Nz);
}

// The focal sum keeps its work in at most 16 blocks for all threads (eight
// copies of the pupil samples, the kz of the rings, six exponential tables,
// the ring states) and 9 for each thread (its scratch vectors).
constexpr work_blocks focal_sum_blocks = {16, 9};

}  // namespace

memory_count vantrel::kept_bytes(const vantrel_parameters& p) {
  const double pupil = pupil_points(p);
  const memory_count axes = real_array_count(p.Nx) + real_array_count(p.Ny) + real_array_count(p.Nz) +
                            real_array_count(p.Ntheta) + real_array_count(p.Nphi);
  // Simpson weights, THETA and PHI; the pupil field, amplitudes A, angular
  // weights and exponent factors; the focal field.
  return axes + 3 * real_array_count(pupil) + 10 * complex_array_count(pupil) +
         3 * complex_array_count(focal_points(p));
}

memory_count vantrel::working_bytes(const vantrel_parameters& p, int threads) {
  const double pupil = pupil_points(p);
  // Construction: the Simpson weights of the pupil and of each of its axes,
  // made before they are copied in.
  const memory_count simpson =
      real_array_count(pupil) + real_array_count(p.Ntheta) + real_array_count(p.Nphi);
  // A g_of_theta table: the weight, amplitude and phase of every ring.
  const memory_count table = complex_array_count(p.Ntheta) + 2 * real_array_count(p.Ntheta);
  // The focus: the three weighted amplitudes beside the focal sum's work.
  const double shared = focal_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, 0);
  const double total = focal_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, threads);
  const memory_count focus =
      3 * complex_array_count(pupil) + work_count(shared, total, threads, focal_sum_blocks);
  return larger(simpson, larger(table, focus));
}

memory_count vantrel::field_file_bytes(const vantrel_parameters& p) {
  // The three components, read in full before any is copied in, and the text
  // of one file at a time.
  return 3 * complex_array_count(pupil_points(p)) +
         block_count(static_cast<double>(array_reader_text_bytes()));
}
