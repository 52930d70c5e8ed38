#include "programs/program_frame.hpp"

#include <omp.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <new>
#include <sstream>

#include "focus/array_file.hpp"
#include "numerics/grids.hpp"
#include "numerics/messages.hpp"
#include "numerics/result_file.hpp"
#include "programs/memory_budget.hpp"

namespace {

[[noreturn]] void out_of_memory() {
  std::cerr << "Input error: Not enough memory for the arrays of this parameter record!\n";
  std::exit(-1);
}

// A record whose grids do not fit in memory makes an allocation fail: the run
// ends with a message instead of an uncaught std::bad_alloc. Installed while
// the program starts, before main, so that it covers every allocation.
struct out_of_memory_handler {
  out_of_memory_handler() { std::set_new_handler(out_of_memory); }
};
const out_of_memory_handler install_out_of_memory_handler_at_start;

// Whether a grid of these counts has an element count that a complex array
// can address; beyond that the count would wrap instead of failing to allocate.
bool addressable(std::initializer_list<int> counts) {
  constexpr std::uint64_t limit = PTRDIFF_MAX / sizeof(std::complex<double>);
  std::uint64_t elements = 1;
  for (int n : counts) {
    if (__builtin_mul_overflow(elements, static_cast<std::uint64_t>(n), &elements) || elements > limit)
      return false;
  }
  return true;
}

constexpr double unlimited = std::numeric_limits<double>::infinity();

// MemAvailable plus SwapFree from /proc/meminfo; unlimited when it cannot be read.
double obtainable_memory_bytes() {
  std::ifstream meminfo("/proc/meminfo");
  double available_kib = -1, swap_free_kib = 0;
  std::string line;
  while (std::getline(meminfo, line)) {
    std::istringstream fields(line);
    std::string key;
    double kib = 0;
    if (!(fields >> key >> kib)) continue;
    if (key == "MemAvailable:") available_kib = kib;
    if (key == "SwapFree:") swap_free_kib = kib;
  }
  if (available_kib < 0) return unlimited;
  return (available_kib + swap_free_kib) * 1024.0;
}

// The address space left below the limit (RLIMIT_AS): the limit less what the
// process already maps; unlimited without a limit.
double address_space_left_bytes() {
  rlimit limit{};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return unlimited;
  std::ifstream statm("/proc/self/statm");
  double mapped_pages = 0;
  statm >> mapped_pages;
  return static_cast<double>(limit.rlim_cur) - mapped_pages * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The stacks of the worker threads that the field sums start (each the
// default thread stack size), which an address-space limit must also hold.
double worker_stacks_bytes() {
  std::size_t stack_size = std::size_t{8} << 20;
  pthread_attr_t attributes;
  if (pthread_getattr_default_np(&attributes) == 0) {
    pthread_attr_getstacksize(&attributes, &stack_size);
    pthread_attr_destroy(&attributes);
  }
  return static_cast<double>(omp_get_max_threads() - 1) * static_cast<double>(stack_size);
}

}  // namespace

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
  if (params.Nx < 0 || params.Ny < 0 || params.Nz < 0 || params.Ntheta < 0 || params.Nphi < 0) {
    params.test();
    print_fatal_error("Input error: Check your parameter input!\n");
  }
  if (!addressable({params.Nx, params.Ny, params.Nz}) || !addressable({params.Ntheta, params.Nphi}))
    out_of_memory();
}

void require_memory(double array_bytes) {
  const double needed = array_bytes + runtime_library_bytes;
  if (needed > obtainable_memory_bytes() || needed + worker_stacks_bytes() > address_space_left_bytes())
    out_of_memory();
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

// ---- Phase-step pupil ---------------------------------------------------------

double azimuth_step(const vantrel_parameters& params) {
  if (params.Nphi < 1) {
    std::cerr << "Nphi = " << params.Nphi << " seems to set false! Exiting!\n";
    std::exit(-1);
  }
  return grid_step(params.Nphi, params.phi_min, params.phi_max);
}

pupil_field phase_step_pupil_field(const vantrel_parameters& params, double phi_step) {
  const double pi = 3.141592653589793;
  blitz::Array<double, 1> phi;
  sample_axis(phi, params.Nphi, params.phi_min, phi_step);
  pupil_field field = zero_pupil_field(params);
  for (int i = 0; i < params.Ntheta; ++i) {
    for (int k = 0; k < params.Nphi; ++k) {
      // Ordered comparisons: a NaN sample fails the first and takes -1.
      const bool upper_half = phi(k) >= 0.0 && phi(k) < pi;
      field.x(i, k) = std::complex<double>(upper_half ? 1.0 : -1.0, 0.0);
    }
  }
  return field;
}

// ---- CARS: pump, Stokes and anti-Stokes ----------------------------------------

void require_matching_grids(const vantrel_parameters& pump, const vantrel_parameters& stokes) {
  vantrel_parameters comparison;
  comparison = pump;
  comparison.lambda = stokes.lambda;
  if (comparison != stokes) {
    std::cerr << "Input error! The spatial parameters in the two files do not match! Exiting\n";
    std::exit(-1);
  }
}

vantrel_parameters anti_stokes_record(const vantrel_parameters& pump, const vantrel_parameters& stokes) {
  vantrel_parameters cars;
  cars = stokes;
  // Anti-Stokes frequency 2 * pump - Stokes, in wave numbers 1 / lambda.
  const double q1 = 2.0 / pump.lambda;
  const double q2 = -1.0 / stokes.lambda;
  const double s = q1 + q2;
  cars.lambda = 1.0 / s;
  return cars;
}

focal_field cars_excitation_field(const focal_field& pump, const focal_field& stokes) {
  const std::complex<double> two(2.0, 0.0);
  focal_field excitation;
  const blitz::Array<std::complex<double>, 3>* pump_components[] = {&pump.x, &pump.y, &pump.z};
  const blitz::Array<std::complex<double>, 3>* stokes_components[] = {&stokes.x, &stokes.y, &stokes.z};
  blitz::Array<std::complex<double>, 3>* excitation_components[] = {&excitation.x, &excitation.y,
                                                                    &excitation.z};
  for (int c = 0; c < 3; ++c) {
    const blitz::Array<std::complex<double>, 3>& P = *pump_components[c];
    const blitz::Array<std::complex<double>, 3>& S = *stokes_components[c];
    blitz::Array<std::complex<double>, 3>& E = *excitation_components[c];
    E.resize(S.shape());
    for (int i = 0; i < S.extent(0); ++i)
      for (int j = 0; j < S.extent(1); ++j)
        for (int k = 0; k < S.extent(2); ++k)
          E(i, j, k) = ((two * P(i, j, k)) * P(i, j, k)) * std::conj(S(i, j, k));
  }
  return excitation;
}

void print_banner(const std::string& title) { std::cout << title << "\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n"; }

void save_focal_component(const std::string& path, const blitz::Array<std::complex<double>, 3>& component) {
  std::cout << path << "\n" << std::flush;
  std::ofstream out;
  // A file that opens but cannot take the text (a full device) fails at the
  // write or the close, and is as unwritten as one that never opened.
  if (!write_result_file(out, path, [&component](std::ostream& text) { write_array(text, component); })) {
    std::cerr << "File error!! Unable to write " << path << "\n";
    std::exit(-1);
  }
}

void save_record(const std::string& path, vantrel_parameters params) {
  std::cout << path << "\n" << std::flush;
  params.save(path);
}
