// The whole chain in one run: the focus of a uniform x-polarised pupil field,
// the radiation of that focal field refracted by a collecting lens, and the
// focus of the refracted field.
#include <iostream>
#include <string>

#include "focus/vantrel.hpp"
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"
#include "radiation/dipole_radiation.hpp"

namespace {

// The title sits between two rules and gets no newline of its own, so every caller passes a title
// ending in a newline.
void show_banner(const char* title) {
  const char* const rule = "---------------------------------------------\n";
  std::cout << rule << title << rule;
}

}  // namespace

int main(int argc, char* argv[]) {
  require_arguments(argc, argv, 2, " <parameters file> <output directory>\n");
  const std::string parameter_file = argv[1];
  const std::string output_directory = argv[2];

  const vantrel_parameters params = load_record(parameter_file);
  reject_unusable_record(params);
  // The count covers the four field arrays and all three calculators alive together, since none of
  // them is destroyed before main returns.
  require_memory(focus_radiation_chain_bytes(params, run_threads()));
  reject_unusable_far_field_record(params);
  reject_unusable_chain_record(params);

  // Every field array is sized before the first calculator is built.
  const pupil_field pupil = uniform_x_pupil_field(params);
  focal_field first_focus = zero_focal_field(params);
  pupil_field refracted = zero_pupil_field(params);
  focal_field second_focus = zero_focal_field(params);

  show_banner("---------------- first focus ----------------\n");
  vantrel first_lens(params);
  first_lens.set_incident_field(pupil.x, pupil.y, pupil.z);
  first_lens.calculate_focus(first_focus.x, first_focus.y, first_focus.z);
  // Here a slash is put between the directory and each result name.
  first_lens.save_results(output_directory + "/coarse_focus1");

  show_banner("------------------ radiation ----------------\n");
  dipole_radiation radiation(params);
  // The radiation calculator takes the first focal field as its dipole field.
  radiation.set_dipole_field(first_focus.x, first_focus.y, first_focus.z);
  // The refracted field filled here becomes the incident field of the second lens.
  radiation.calculate_refracted_radiation(refracted.x, refracted.y, refracted.z);
  radiation.save_results(output_directory + "/coarse_radiation");

  show_banner("---------------- second focus ---------------\n");
  // The first lens and the radiation calculator are still alive at this point.
  vantrel second_lens(params);
  second_lens.set_incident_field(refracted.x, refracted.y, refracted.z);
  second_lens.calculate_focus(second_focus.x, second_focus.y, second_focus.z);
  second_lens.save_results(output_directory + "/coarse_focus2");
  return 0;
}
