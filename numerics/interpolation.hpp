// G(theta) from a g_of_theta file (rows of angle, amplitude, phase),
// interpolated linearly at the requested angles.
#pragma once

#include <blitz/array.h>

#include <complex>
#include <string>

// Fills `result` (already sized like `angles`) with amplitude * exp(i phase)
// at each angle, or ends the process with status -1 and a message.
void interpolate_data(std::string filename, blitz::Array<double, 1> angles,
                      blitz::Array<std::complex<double>, 1>& result);
