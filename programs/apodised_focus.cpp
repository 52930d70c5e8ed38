// Focal field of a uniform x-polarised pupil field whose rings are weighted
// by G(theta), interpolated from a g_of_theta file.
#include <string>

#include "focus/vantrel.hpp"
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"

int main(int argc, char* argv[]) {
  require_arguments(argc, argv, 3, " <parameters file> <g_of_theta file> <output directory>\n");
  const std::string parameter_file = argv[1];
  const std::string g_of_theta_file = argv[2];
  const std::string output_name = argv[3];

  vantrel_parameters params = load_record(parameter_file);
  params.print();
  reject_unusable_record(params);
  require_memory(focus_program_bytes(params, run_threads()));

  focal_field focus = zero_focal_field(params);
  const pupil_field pupil = uniform_x_pupil_field(params);

  vantrel calculator(params);
  calculator.set_angular_weights(g_of_theta_file);
  calculator.set_incident_field(pupil.x, pupil.y, pupil.z);
  calculator.calculate_focus(focus.x, focus.y, focus.z);
  calculator.save_results(output_name);
  return 0;
}
