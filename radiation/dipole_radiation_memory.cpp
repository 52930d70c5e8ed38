// The memory counts of the dipole radiation calculator, array by array as
// dipole_radiation.cpp makes them.
#include "focus/array_file.hpp"
#include "radiation/dipole_radiation.hpp"
#include "radiation/far_field_sum.hpp"

using namespace vantrel_internal;

namespace {

double pupil_points(const vantrel_parameters& p) { return static_cast<double>(p.Ntheta) * p.Nphi; }

double focal_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Nx) * static_cast<double>(p.Ny) * static_cast<double>(p.Nz);
}

// The far-field sum keeps its work in at most 10 blocks for all threads (the
// separated method's tables, or the direct method's nine copies of the grid, and
// the bounds of the planes) and one for each thread (its scratch).
constexpr work_blocks far_field_sum_blocks = {10, 1};

// The far-field sum's work on `threads` threads (0 for its shared part).
// Beyond any machine's memory the direct method's nine doubles a grid point are
// figure enough: the sum counts in integers.
double far_field_work(const vantrel_parameters& p, int threads) {
  const double direct = 9 * 8 * focal_points(p);
  if (direct > 1e15) return direct;
  return static_cast<double>(far_field_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, threads));
}

}  // namespace

memory_count dipole_radiation::kept_bytes(const vantrel_parameters& p) {
  const double grid = focal_points(p), pupil = pupil_points(p);
  const memory_count axes = real_array_count(p.Nx) + real_array_count(p.Ny) + real_array_count(p.Nz) +
                            real_array_count(p.Ntheta) + real_array_count(p.Nphi);
  // THETA and PHI; X, Y, Z and the Simpson weights; far and refracted
  // fields; the dipole field.
  return axes + 2 * real_array_count(pupil) + 4 * real_array_count(grid) + 6 * complex_array_count(pupil) +
         3 * complex_array_count(grid);
}

memory_count dipole_radiation::working_bytes(const vantrel_parameters& p, int threads) {
  // Construction: the Simpson weights of the grid and of each of its axes,
  // made before they are copied in.
  const memory_count simpson = real_array_count(focal_points(p)) + real_array_count(p.Nx) +
                               real_array_count(p.Ny) + real_array_count(p.Nz);
  const memory_count far_field =
      work_count(far_field_work(p, 0), far_field_work(p, threads), threads, far_field_sum_blocks);
  return larger(simpson, far_field);
}

memory_count dipole_radiation::field_file_bytes(const vantrel_parameters& p) {
  // The three components, read in full before any is copied in, and the text
  // of one file at a time.
  return 3 * complex_array_count(focal_points(p)) +
         block_count(static_cast<double>(array_reader_text_bytes()));
}
