#include "parameters/vantrel_parameters.hpp"
