#pragma once

#include <cmath>

namespace sorvane::core {

// Rounds half to even (2.5 -> 2, 3.5 -> 4) under the default rounding mode.
inline long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

}  // namespace sorvane::core
