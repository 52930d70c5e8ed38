#include "programs/memory_budget.hpp"

#include <omp.h>

#include <algorithm>
#include <complex>

#include "numerics/focal_sum.hpp"

namespace {

constexpr double real_bytes = sizeof(double);
constexpr double complex_bytes = sizeof(std::complex<double>);
// The array file reader's block of text (it grows only for a number longer
// than a block).
constexpr double array_file_text_bytes = 1 << 20;

double focal_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Nx) * static_cast<double>(p.Ny) * static_cast<double>(p.Nz);
}

double pupil_points(const vantrel_parameters& p) {
  return static_cast<double>(p.Ntheta) * static_cast<double>(p.Nphi);
}

double axes_bytes(const vantrel_parameters& p) {
  return real_bytes * (static_cast<double>(p.Nx) + p.Ny + p.Nz + p.Ntheta + p.Nphi);
}

// Three complex components over the focal grid or the pupil.
double focal_field_bytes(const vantrel_parameters& p) { return 3 * complex_bytes * focal_points(p); }
double pupil_field_bytes(const vantrel_parameters& p) { return 3 * complex_bytes * pupil_points(p); }

}  // namespace

// ---- Work buffers of the field sums ---------------------------------------------

double focal_sum_work_bytes(const vantrel_parameters& p) {
  return focal_sum::work_bytes(p.Nx, p.Ny, p.Nz, p.Ntheta, p.Nphi, omp_get_max_threads());
}

double far_field_work_bytes(const vantrel_parameters& p) { return 9 * real_bytes * focal_points(p); }

// ---- Calculators --------------------------------------------------------------------

calculator_bytes vantrel_bytes(const vantrel_parameters& p) {
  const double pupil = pupil_points(p);
  calculator_bytes bytes;
  // Simpson weights, THETA and PHI; pupil field, amplitudes A, angular weights
  // and exponent factors; the focal field.
  bytes.held = axes_bytes(p) + 3 * real_bytes * pupil + 10 * complex_bytes * pupil + focal_field_bytes(p);
  // Construction: the Simpson weights are made before they are copied in.
  // The focus: the three weighted amplitudes beside the focal sum.
  bytes.transient = std::max(real_bytes * pupil, pupil_field_bytes(p) + focal_sum_work_bytes(p));
  return bytes;
}

calculator_bytes dipole_radiation_bytes(const vantrel_parameters& p, bool reads_field_files) {
  const double grid = focal_points(p);
  calculator_bytes bytes;
  // THETA and PHI; X, Y, Z and the Simpson weights; far and refracted fields;
  // the dipole field.
  bytes.held = axes_bytes(p) + 2 * real_bytes * pupil_points(p) + 4 * real_bytes * grid +
               2 * pupil_field_bytes(p) + focal_field_bytes(p);
  // Construction: the Simpson weights are made before they are copied in.
  bytes.transient = std::max(real_bytes * grid, far_field_work_bytes(p));
  // The three components read in full before any is copied into the dipole field.
  if (reads_field_files)
    bytes.transient = std::max(bytes.transient, focal_field_bytes(p) + array_file_text_bytes);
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
