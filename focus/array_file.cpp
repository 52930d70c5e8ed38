#include "focus/array_file.hpp"
