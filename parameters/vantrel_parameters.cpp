#include "parameters/vantrel_parameters.hpp"

#include <fstream>
#include <iostream>
#include <sstream>

#include "numerics/result_file.hpp"

namespace {

using count_field = int vantrel_parameters::*;
using real_field = double vantrel_parameters::*;

// One grid: its sample count and range, with the names used in messages and
// in the printed block.
struct axis {
  const char* count_name;
  const char* min_name;
  const char* max_name;
  const char* unit;
  count_field count;
  real_field min;
  real_field max;
};

const axis axes[] = {
    {"Nx", "xmin", "xmax", " \xB5m", &vantrel_parameters::Nx, &vantrel_parameters::xmin,
     &vantrel_parameters::xmax},
    {"Ny", "ymin", "ymax", " \xB5m", &vantrel_parameters::Ny, &vantrel_parameters::ymin,
     &vantrel_parameters::ymax},
    {"Nz", "zmin", "zmax", " \xB5m", &vantrel_parameters::Nz, &vantrel_parameters::zmin,
     &vantrel_parameters::zmax},
    {"Ntheta", "theta_min", "theta_max", " rad", &vantrel_parameters::Ntheta, &vantrel_parameters::theta_min,
     &vantrel_parameters::theta_max},
    {"Nphi", "phi_min", "phi_max", " rad", &vantrel_parameters::Nphi, &vantrel_parameters::phi_min,
     &vantrel_parameters::phi_max},
};

// The fields in parameter-file order: wavelength and focal length, the five
// counts, then the ten bounds.
const real_field optics_fields[] = {&vantrel_parameters::lambda, &vantrel_parameters::f};
const count_field count_fields[] = {&vantrel_parameters::Nx, &vantrel_parameters::Ny, &vantrel_parameters::Nz,
                                    &vantrel_parameters::Ntheta, &vantrel_parameters::Nphi};
const real_field bound_fields[] = {&vantrel_parameters::xmin,      &vantrel_parameters::xmax,
                                   &vantrel_parameters::ymin,      &vantrel_parameters::ymax,
                                   &vantrel_parameters::zmin,      &vantrel_parameters::zmax,
                                   &vantrel_parameters::theta_min, &vantrel_parameters::theta_max,
                                   &vantrel_parameters::phi_min,   &vantrel_parameters::phi_max};

// A label padded with blanks to `width` characters, then "= ".
std::string label(const std::string& name, std::size_t width) {
  return name + std::string(width > name.size() ? width - name.size() : 0, ' ') + "= ";
}

bool at_end(std::istringstream& text) { return text.peek() == std::char_traits<char>::eof(); }

// A count is what int extraction accepts, and the whole token must be it.
bool parse_count(const std::string& token, int& value) {
  std::istringstream text(token);
  return (text >> value) && at_end(text);
}

// A real is what double extraction accepts (so never "inf" or "nan"), and the
// whole token must be it.
bool parse_real(const std::string& token, double& value) {
  std::istringstream text(token);
  return (text >> value) && at_end(text);
}

bool read_count(std::istream& in, int& value) {
  std::string token;
  return (in >> token) && parse_count(token, value);
}

bool read_real(std::istream& in, double& value) {
  std::string token;
  return (in >> token) && parse_real(token, value);
}

// Reads the 17 values into `record`; false at the first value that is missing
// or not a number of its field's kind. Each of the first sixteen must be a
// whole word; the seventeenth is taken by double extraction alone, so that the
// text after it, even text stuck to it, is never read.
bool read_record(std::istream& in, vantrel_parameters& record) {
  for (real_field field : optics_fields)
    if (!read_real(in, record.*field)) return false;
  for (count_field field : count_fields)
    if (!read_count(in, record.*field)) return false;
  const std::size_t last = std::size(bound_fields) - 1;
  for (std::size_t k = 0; k < last; ++k)
    if (!read_real(in, record.*bound_fields[k])) return false;
  return static_cast<bool>(in >> record.*bound_fields[last]);
}

void write_record(std::ostream& out, const vantrel_parameters& record) {
  for (real_field field : optics_fields) out << record.*field << "\n";
  for (count_field field : count_fields) out << record.*field << "\n";
  for (real_field field : bound_fields) out << record.*field << "\n";
}

}  // namespace

vantrel_parameters::vantrel_parameters()
    : Nx(0),
      Ny(0),
      Nz(0),
      Ntheta(0),
      Nphi(0),
      xmin(0.0),
      xmax(0.0),
      ymin(0.0),
      ymax(0.0),
      zmin(0.0),
      zmax(0.0),
      theta_min(0.0),
      theta_max(0.0),
      phi_min(0.0),
      phi_max(0.0),
      lambda(0.0),
      f(0.0) {}

vantrel_parameters::vantrel_parameters(std::string filename) : vantrel_parameters() {
  if (load(filename) != 1) *this = vantrel_parameters();
}

int vantrel_parameters::load(std::string filename) {
  std::ifstream in(filename);
  if (!in.is_open()) {
    std::cerr << "File error: Unable to read file " << filename << "!\n";
    return 0;
  }
  // Read into a copy so that a short or garbled file leaves this record as it was.
  vantrel_parameters read;
  if (!read_record(in, read)) {
    std::cerr << "File error: Unable to read 17 parameters from file " << filename << "!\n";
    return 0;
  }
  *this = read;
  return 1;
}

int vantrel_parameters::save(std::string filename) {
  std::ofstream out;
  if (!vantrel_internal::write_result_file(out, filename,
                                           [this](std::ostream& text) { write_record(text, *this); })) {
    std::cerr << "File error: Unable to write file " << filename << "!\n";
    return 0;
  }
  return 1;
}

void vantrel_parameters::print() {
  std::cout << "Parameters:\n***********\n"
            << label("lambda", 13) << lambda << " \xB5m\n"
            << label("focal length", 13) << f << " \xB5m\n";
  for (const axis& a : axes) {
    std::cout << label(a.count_name, 7) << this->*a.count << "\t" << label(a.min_name, 10) << this->*a.min
              << a.unit << "\t" << label(a.max_name, 10) << this->*a.max << a.unit << "\n";
  }
  std::cout << "\n";
}

void vantrel_parameters::set_default() {
  Nx = 31;
  Ny = 31;
  Nz = 61;
  Ntheta = 21;
  Nphi = 41;
  xmin = -1.5;
  xmax = 1.5;
  ymin = -1.5;
  ymax = 1.5;
  zmin = -3.0;
  zmax = 3.0;
  theta_min = 0.0;
  theta_max = 1.0471975511965976;  // nearest double to pi/3
  phi_min = 0.0;
  phi_max = 6.283185307179586;  // nearest double to 2 pi
  lambda = 0.8;
  f = 1000.0;
}

vantrel_parameters& vantrel_parameters::operator=(const vantrel_parameters& other) {
  if (this == &other) return *this;
  for (count_field field : count_fields) this->*field = other.*field;
  for (real_field field : bound_fields) this->*field = other.*field;
  for (real_field field : optics_fields) this->*field = other.*field;
  return *this;
}

// Doubles compare with IEEE equality: NaN is unequal to everything, -0.0 == +0.0.
bool vantrel_parameters::operator==(const vantrel_parameters& other) const {
  for (count_field field : count_fields)
    if (this->*field != other.*field) return false;
  for (real_field field : bound_fields)
    if (!(this->*field == other.*field)) return false;
  for (real_field field : optics_fields)
    if (!(this->*field == other.*field)) return false;
  return true;
}

bool vantrel_parameters::operator!=(const vantrel_parameters& other) const { return !(*this == other); }

// The "<=" comparisons are false for NaN, so a NaN bound, f or lambda passes.
int vantrel_parameters::test() {
  for (const axis& a : axes) {
    if (this->*a.max <= this->*a.min) {
      std::cerr << "error: " << a.max_name << " must be greater than " << a.min_name << "!\n";
      return 0;
    }
  }
  if (f <= 0) {
    std::cerr << "error: f must be greater than 0!\n";
    return 0;
  }
  if (lambda <= 0) {
    std::cerr << "error: lambda must be greater than 0!\n";
    return 0;
  }
  for (const axis& a : axes) {
    const int count = this->*a.count;
    if (count <= 0 || count % 2 == 0) {
      std::cerr << "error: " << a.count_name << " must be an odd number and greater than 0!\n";
      return 0;
    }
  }
  return 1;
}
