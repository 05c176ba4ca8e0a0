// Pieces shared by the convolution sources of MSYSRESPCONV (not part of its
// interface).
#pragma once

#include <cmath>
#include <limits>
#include <vector>

#include "forward/tem/msysrespconv.hpp"

namespace MSYSRESPCONV::detail {

// ln t, with −∞ for times that are not positive (they lie before any sample, where
// the splines over ln t count as 0 or end the search below their first piece).
inline double log_time(double t) { return t > 0.0 ? std::log(t) : -std::numeric_limits<double>::infinity(); }

// Current value of the integer / real setting at registry position pos.
int registry_int(int pos);
double registry_real(int pos);

// Samples f on the H-point grid t_j = first·q^j (j = 0..H−1): first every E-th
// point and the first and last two, then the refinement passes of
// ADAPTIVESAMPLING. Returns the number of evaluated samples written to
// TimesOut/ValuesOut (grown as needed); 0 for H < 1.
int sample_geometric(double first, double q, int H, int E, sample_fn f, void* context, bool LogAbscissa,
                     bool LogValues, double RefineLimit, std::vector<double>& TimesOut,
                     std::vector<double>& ValuesOut);

}  // namespace MSYSRESPCONV::detail
