// Parameter files: vantrel_parameters::load on any text. A failed load leaves
// the record as it was; a loaded record holds no NaN or infinity (double
// extraction reads neither), survives save and load again, and a second save
// writes the text of the first.
#include <cmath>
#include <cstring>

#include "fuzz_support.hpp"
#include "parameters/vantrel_parameters.hpp"

using fuzz_support::memory_file;
using fuzz_support::require;

namespace {

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const double vantrel_parameters::*const reals[] = {
    &vantrel_parameters::xmin,      &vantrel_parameters::xmax,      &vantrel_parameters::ymin,
    &vantrel_parameters::ymax,      &vantrel_parameters::zmin,      &vantrel_parameters::zmax,
    &vantrel_parameters::theta_min, &vantrel_parameters::theta_max, &vantrel_parameters::phi_min,
    &vantrel_parameters::phi_max,   &vantrel_parameters::lambda,    &vantrel_parameters::f};

// Field by field and bit for bit, so that NaN fields compare too.
bool same_bits(const vantrel_parameters& a, const vantrel_parameters& b) {
  for (const double vantrel_parameters::*field : reals)
    if (!same_bits(a.*field, b.*field)) return false;
  return a.Nx == b.Nx && a.Ny == b.Ny && a.Nz == b.Nz && a.Ntheta == b.Ntheta && a.Nphi == b.Nphi;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static memory_file input("parameters");
  static memory_file copy("parameters_copy");
  input.assign(data, size);

  vantrel_parameters record;
  record.set_default();
  const vantrel_parameters before = record;
  const int loaded = record.load(input.path());
  require(loaded == 0 || loaded == 1, "load returns 1 or 0");
  const vantrel_parameters constructed(input.path());
  if (loaded == 0) {
    require(same_bits(record, before), "a failed load leaves the record unchanged");
    require(same_bits(constructed, vantrel_parameters()), "a failed construction gives a zero record");
    return 0;
  }
  require(same_bits(constructed, record), "the constructor reads what load reads");
  for (const double vantrel_parameters::*field : reals)
    require(std::isfinite(record.*field), "a loaded record holds finite values only");
  record.test();
  record.print();

  require(record.save(copy.path()) == 1, "save of a loaded record");
  const std::string saved = copy.content();
  vantrel_parameters again;
  require(again.load(copy.path()) == 1, "a saved record loads");
  require(again.save(copy.path()) == 1, "save of a reloaded record");
  require(copy.content() == saved, "save, load, save writes the first text again");
  return 0;
}
