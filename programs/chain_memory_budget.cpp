// The memory count of the program that runs both calculators, apart from the
// others' so that each program links only the calculators it runs.
#include "focus/vantrel.hpp"
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"
#include "radiation/dipole_radiation.hpp"

using namespace vantrel_internal;

memory_count focus_radiation_chain_bytes(const vantrel_parameters& p, int threads) {
  // Pupil and refracted fields, first and second focal fields; every
  // calculator stays alive until the end, and one operation runs at a time.
  return 2 * pupil_field_bytes(p) + 2 * focal_field_bytes(p) + 2 * vantrel::kept_bytes(p) +
         dipole_radiation::kept_bytes(p) +
         larger(vantrel::working_bytes(p, threads), dipole_radiation::working_bytes(p, threads));
}
