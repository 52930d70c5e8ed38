/*
 * Formats one record's input parameters and axis steps as text, into a reusable string stream or
 * onto any output stream.
 */
#include "numerics/parameter_block.hpp"

#include "numerics/messages.hpp"

namespace vantrel_internal {

std::string parameter_block(std::stringstream& out_stream, const vantrel_parameters& p, double Dx, double Dy,
                            double Dz, double Dtheta, double Dphi) {
  // Emptied first so that text from an earlier record does not precede this block.
  reset_stream(out_stream);
  write_parameter_block(out_stream, p, Dx, Dy, Dz, Dtheta, Dphi);
  // write_parameter_block stops after the phi step's value, so its unit and the blank line are
  // added here.
  out_stream << " rad\n\n";
  return out_stream.str();
}

void write_parameter_block(std::ostream& out, const vantrel_parameters& p, double Dx, double Dy, double Dz,
                           double Dtheta, double Dphi) {
  // One line per axis: count, then minimum, maximum and step, tab-separated so the axes line up.
  out << "Input parameters:\n******************\nlambda       = " << p.lambda
      << " \xB5m\nfocal length = " << p.f << " \xB5m\nNx     = " << p.Nx << "\txmin      = " << p.xmin
      << " \xB5m\txmax      = " << p.xmax << " \xB5m\tDx     = " << Dx << " \xB5m\nNy     = " << p.Ny
      << "\tymin      = " << p.ymin << " \xB5m\tymax      = " << p.ymax << " \xB5m\tDy     = " << Dy
      << " \xB5m\nNz     = " << p.Nz << "\tzmin      = " << p.zmin << " \xB5m\tzmax      = " << p.zmax
      << " \xB5m\tDz     = " << Dz << " \xB5m\nNtheta = " << p.Ntheta << "\ttheta_min = " << p.theta_min
      << " rad\ttheta_max = " << p.theta_max << " rad\tDtheta = " << Dtheta << " rad\nNphi   = " << p.Nphi
      << "\tphi_min   = " << p.phi_min << " rad\tphi_max   = " << p.phi_max << " rad\tDphi   = " << Dphi;
}

}  // namespace vantrel_internal
