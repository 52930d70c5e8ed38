#include "programs/program_frame.hpp"

#include <cstdlib>
#include <iostream>

#include "numerics/calculator_support.hpp"

void require_arguments(int argc, char* argv[], int needed, const char* argument_list) {
  if (argc - 1 >= needed) return;
  std::cerr << "Usage: " << argv[0] << argument_list;
  std::exit(-1);
}

vantrel_parameters load_record(const std::string& parameter_file) {
  vantrel_parameters params;
  if (params.load(parameter_file) != 1) std::exit(-1);
  return params;
}

void reject_negative_counts(vantrel_parameters params) {
  if (params.Nx >= 0 && params.Ny >= 0 && params.Nz >= 0 && params.Ntheta >= 0 && params.Nphi >= 0) return;
  params.test();
  print_fatal_error("Input error: Check your parameter input!\n");
}

focal_field zero_focal_field(const vantrel_parameters& params) {
  focal_field field;
  for (auto* component : {&field.x, &field.y, &field.z}) {
    component->resize(params.Nx, params.Ny, params.Nz);
    *component = std::complex<double>(0.0, 0.0);
  }
  return field;
}

pupil_field zero_pupil_field(const vantrel_parameters& params) {
  pupil_field field;
  for (auto* component : {&field.x, &field.y, &field.z}) {
    component->resize(params.Ntheta, params.Nphi);
    *component = std::complex<double>(0.0, 0.0);
  }
  return field;
}

pupil_field uniform_x_pupil_field(const vantrel_parameters& params) {
  pupil_field field = zero_pupil_field(params);
  field.x = std::complex<double>(1.0, 0.0);
  return field;
}
