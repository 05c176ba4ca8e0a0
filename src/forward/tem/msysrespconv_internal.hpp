// Pieces shared by the convolution sources of MSYSRESPCONV (not part of its
// interface).
#pragma once

#include <vector>

#include "forward/tem/msysrespconv.hpp"

namespace MSYSRESPCONV::detail {

// Current value of the integer / real setting at registry position pos.
int registry_int(int pos);
double registry_real(int pos);

// Samples f on the H-point grid t_j = first·q^j (j = 0..H−1): first every E-th
// point and the first and last two, then the refinement passes of
// ADAPTIVESAMPLING. Returns the number of evaluated samples written to
// TimesOut/ValuesOut (grown as needed); 0 for H < 1.
int sample_geometric(double first, double q, int H, int E, sample_fn f, void* context,
                     bool LogAbscissa, bool LogValues, double RefineLimit,
                     std::vector<double>& TimesOut, std::vector<double>& ValuesOut);

}  // namespace MSYSRESPCONV::detail
