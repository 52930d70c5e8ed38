#include "programs/memory_budget.hpp"

#include <omp.h>

#include <algorithm>

#include "numerics/focal_sum.hpp"
#include "programs/memory_terms.hpp"

using namespace memory_terms;

// ---- Work buffers of the field sums ---------------------------------------------

double focal_sum_work_bytes(const vantrel_parameters& p) {
  return focal_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, omp_get_max_threads());
}

// ---- Calculators --------------------------------------------------------------------

calculator_bytes vantrel_bytes(const vantrel_parameters& p) {
  const double pupil = pupil_points(p);
  calculator_bytes bytes;
  // Simpson weights, THETA and PHI; pupil field, amplitudes A, angular weights
  // and exponent factors; the focal field.
  bytes.held = axes_bytes(p) + real_arrays(3, pupil) + complex_arrays(10, pupil) + focal_field_bytes(p);
  // Construction: the Simpson weights are made before they are copied in.
  // The focus: the three weighted amplitudes beside the focal sum.
  bytes.transient = std::max(real_arrays(1, pupil), pupil_field_bytes(p) + focal_sum_work_bytes(p));
  return bytes;
}

// ---- Programs ---------------------------------------------------------------------

double focus_program_bytes(const vantrel_parameters& p) {
  const calculator_bytes lens = vantrel_bytes(p);
  // The phase-step program also samples the azimuth axis once.
  return focal_field_bytes(p) + pupil_field_bytes(p) + real_bytes * p.Nphi + lens.held + lens.transient;
}

double cars_program_bytes(const vantrel_parameters& pump) {
  const calculator_bytes lens = vantrel_bytes(pump);
  // The Stokes record has the pump's grids (checked before). The pupil field
  // is made again for the Stokes run while the first one still exists.
  return 3 * focal_field_bytes(pump) + 2 * pupil_field_bytes(pump) + 2 * lens.held + lens.transient;
}
