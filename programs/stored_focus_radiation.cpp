// Radiation of a focal field stored by an earlier run: the stored field is
// the dipole field; the far field and the refracted field are saved.
#include <string>

#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"
#include "radiation/dipole_radiation.hpp"

namespace {
const char* const stored_focus_x = "successive/focus1_lambda_0.8/E_focus_x.bar";
const char* const stored_focus_y = "successive/focus1_lambda_0.8/E_focus_y.bar";
const char* const stored_focus_z = "successive/focus1_lambda_0.8/E_focus_z.bar";
}  // namespace

int main(int argc, char* argv[]) {
  require_arguments(argc, argv, 2, " <parameters file> <output directory>\n");
  const std::string parameter_file = argv[1];
  const std::string output_name = argv[2];

  const vantrel_parameters params = load_record(parameter_file);
  reject_unusable_record(params);
  require_memory(stored_focus_radiation_bytes(params, run_threads()));
  reject_unusable_far_field_record(params);

  pupil_field refracted = zero_pupil_field(params);

  dipole_radiation calculator(params);
  calculator.set_dipole_field(stored_focus_x, stored_focus_y, stored_focus_z);
  calculator.calculate_refracted_radiation(refracted.x, refracted.y, refracted.z);
  calculator.save_results(output_name);
  return 0;
}
