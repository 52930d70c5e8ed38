// The memory counts of the radiation programs, apart from the focus
// programs' so that only the programs running a dipole_radiation link the
// far-field sum.
#include <omp.h>

#include <algorithm>

#include "programs/memory_budget.hpp"
#include "programs/memory_terms.hpp"
#include "radiation/far_field_sum.hpp"

using namespace memory_terms;

double far_field_work_bytes(const vantrel_parameters& p) {
  // Whichever road it takes, the sum holds at least the direct road's nine
  // doubles a grid point; beyond any machine's memory that is figure enough
  // (the exact one is counted in integers).
  const double direct = 9 * real_bytes * focal_points(p);
  if (direct > 1e15) return direct;
  return static_cast<double>(
      far_field_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, omp_get_max_threads()));
}

calculator_bytes dipole_radiation_bytes(const vantrel_parameters& p, bool reads_field_files) {
  const double grid = focal_points(p);
  calculator_bytes bytes;
  // THETA and PHI; X, Y, Z and the Simpson weights; far and refracted fields;
  // the dipole field.
  bytes.held = axes_bytes(p) + real_arrays(2, pupil_points(p)) + real_arrays(4, grid) +
               2 * pupil_field_bytes(p) + focal_field_bytes(p);
  // Construction: the Simpson weights are made before they are copied in.
  bytes.transient = std::max(real_arrays(1, grid), far_field_work_bytes(p));
  // The three components read in full before any is copied into the dipole field.
  if (reads_field_files)
    bytes.transient = std::max(bytes.transient, focal_field_bytes(p) + array_file_text_bytes);
  return bytes;
}

double stored_focus_radiation_bytes(const vantrel_parameters& p) {
  const calculator_bytes radiation = dipole_radiation_bytes(p, true);
  return pupil_field_bytes(p) + radiation.held + radiation.transient;
}

double focus_radiation_chain_bytes(const vantrel_parameters& p) {
  const calculator_bytes lens = vantrel_bytes(p);
  const calculator_bytes radiation = dipole_radiation_bytes(p, false);
  // Pupil and refracted fields, first and second focal fields; every
  // calculator stays alive until the end, and one operation runs at a time.
  return 2 * pupil_field_bytes(p) + 2 * focal_field_bytes(p) + 2 * lens.held + radiation.held +
         std::max(lens.transient, radiation.transient);
}
