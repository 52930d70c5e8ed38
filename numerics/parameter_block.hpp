// The "Input parameters:" block that a calculator prints for its record: the
// record's values and the steps of its axes.
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "parameters/vantrel_parameters.hpp"

namespace vantrel_internal {

// The whole "Input parameters:" block of one record, composed in out_stream.
std::string parameter_block(std::stringstream& out_stream, const vantrel_parameters& p, double Dx, double Dy,
                            double Dz, double Dtheta, double Dphi);
// The "Input parameters:" block up to and including the phi step value; the
// caller closes it (" rad\n\n") or continues it.
void write_parameter_block(std::ostream& out, const vantrel_parameters& p, double Dx, double Dy, double Dz,
                           double Dtheta, double Dphi);

}  // namespace vantrel_internal
