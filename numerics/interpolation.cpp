#include "numerics/interpolation.hpp"
