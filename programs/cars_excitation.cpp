// CARS excitation near the focus: the focal fields of a pump and a Stokes
// beam (uniform x-polarised pupils on the same grids) combined into
// 2 * E_pump^2 * conj(E_stokes) per component.
#include <iostream>
#include <string>

#include "focus/vantrel.hpp"
#include "programs/memory_budget.hpp"
#include "programs/program_frame.hpp"

// Both records are loaded and printed before any check, so a rejected pair still shows what was
// read.
int main(int argc, char* argv[]) {
  require_arguments(argc, argv, 3, " <pump-parameters file> <stokes-parameters file> <output directory>\n");
  const std::string pump_file = argv[1];
  const std::string stokes_file = argv[2];
  const std::string output_name = argv[3];

  vantrel_parameters pump = load_record(pump_file);
  vantrel_parameters stokes = load_record(stokes_file);
  std::cout << "PUMP PARAMETERS:\n";
  pump.print();
  std::cout << "STOKES PARAMETERS:\n";
  stokes.print();
  // The grids must match before the memory check, because cars_program_bytes counts every array
  // from the pump record alone, which is right only when the Stokes record has the same grids.
  require_matching_grids(pump, stokes);
  reject_unusable_record(pump);
  reject_unusable_record(stokes);
  require_memory(cars_program_bytes(pump, run_threads()));

  vantrel_parameters cars = anti_stokes_record(pump, stokes);
  std::cout << "CARS PARAMETERS:\n";
  cars.print();

  focal_field pump_focus = zero_focal_field(pump);
  focal_field stokes_focus = zero_focal_field(stokes);
  // Built from the pump record. The Stokes run rebuilds it from its own record, and that
  // assignment makes the new field while this one still exists, which the memory count allows for.
  pupil_field pupil = uniform_x_pupil_field(pump);

  print_banner("Calculating pump focal field");
  vantrel pump_calculator(pump);
  pump_calculator.set_incident_field(pupil.x, pupil.y, pupil.z);
  pump_calculator.calculate_focus(pump_focus.x, pump_focus.y, pump_focus.z);
  // Result names are the output name followed directly by this suffix, with no separator added, so
  // a directory given here needs its own trailing slash.
  pump_calculator.save_results(output_name + "pump");

  pupil = uniform_x_pupil_field(stokes);
  print_banner("Calculating stokes focal field");
  vantrel stokes_calculator(stokes);
  stokes_calculator.set_incident_field(pupil.x, pupil.y, pupil.z);
  stokes_calculator.calculate_focus(stokes_focus.x, stokes_focus.y, stokes_focus.z);
  stokes_calculator.save_results(output_name + "stokes");

  print_banner("Calculating CARS excitation");
  // Both calculators are still alive here.
  const focal_field excitation = cars_excitation_field(pump_focus, stokes_focus);
  // Checked before any excitation file is written.
  require_finite_excitation(excitation);

  print_banner("Saving CARS excitation");
  save_focal_component(output_name + "cars_excitation_x.bar", excitation.x);
  save_focal_component(output_name + "cars_excitation_y.bar", excitation.y);
  save_focal_component(output_name + "cars_excitation_z.bar", excitation.z);
  // The printed CARS record is saved after the three excitation components.
  save_record(output_name + "cars_simulation_parameters.dat", cars);
  return 0;
}
