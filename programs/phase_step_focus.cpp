// Focal field of an x-polarised pupil field with a phase step of pi: +1 where
// the azimuth lies in [0, pi), -1 elsewhere.
#include <string>

#include "focus/vantrel.hpp"
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"

int main(int argc, char* argv[]) {
  require_arguments(
      argc, argv, 4,
      " <parameters file> <amplitude polynomial coefficients file> <phase polynomial coefficients "
      "file> <output directory>\n");
  // The two coefficient file names are part of the command line only; no file is read.
  const std::string parameter_file = argv[1];
  const std::string output_name = argv[4];

  vantrel_parameters params = load_record(parameter_file);
  params.print();
  const double phi_step = azimuth_step(params);
  reject_unusable_record(params);
  require_memory(focus_program_bytes(params, run_threads()));

  focal_field focus = zero_focal_field(params);
  const pupil_field pupil = phase_step_pupil_field(params, phi_step);

  vantrel calculator(params);
  calculator.set_incident_field(pupil.x, pupil.y, pupil.z);
  calculator.calculate_focus(focus.x, focus.y, focus.z);
  calculator.save_results(output_name);
  return 0;
}
