// The memory count of the program that runs a dipole_radiation alone, apart
// from the focus programs' so that only the programs running one link the
// far-field sum.
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"
#include "radiation/dipole_radiation.hpp"

using namespace vantrel_internal;

memory_count stored_focus_radiation_bytes(const vantrel_parameters& p, int threads) {
  return pupil_field_bytes(p) + dipole_radiation::kept_bytes(p) +
         larger(dipole_radiation::working_bytes(p, threads), dipole_radiation::field_file_bytes(p));
}
