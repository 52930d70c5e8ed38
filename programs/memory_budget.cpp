#include "programs/memory_budget.hpp"

#include "focus/vantrel.hpp"
#include "programs/program_frame.hpp"

using namespace vantrel_internal;

memory_count focus_program_bytes(const vantrel_parameters& p, int threads) {
  // The phase-step program also samples the azimuth axis once.
  return focal_field_bytes(p) + pupil_field_bytes(p) + real_array_count(p.Nphi) + vantrel::kept_bytes(p) +
         vantrel::working_bytes(p, threads);
}

memory_count cars_program_bytes(const vantrel_parameters& pump, int threads) {
  // The Stokes record has the pump's grids (checked before). The pupil field
  // is made again for the Stokes run while the first one still exists; the
  // excitation is made while both calculators are kept.
  return 2 * focal_field_bytes(pump) + 2 * pupil_field_bytes(pump) + 2 * vantrel::kept_bytes(pump) +
         larger(vantrel::working_bytes(pump, threads), focal_field_bytes(pump));
}
