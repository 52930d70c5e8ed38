#include "numerics/file_utilities.hpp"
