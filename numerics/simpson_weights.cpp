#include "numerics/simpson_weights.hpp"
