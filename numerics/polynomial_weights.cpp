#include "numerics/polynomial_weights.hpp"
