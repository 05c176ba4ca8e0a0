// Fast approximate transient forward: the frequency scale of the transient
// transforms, and the entry of the tabulated fast response (not available in
// this build: it ends the run).
#pragma once

#include <complex>
#include <span>

namespace FASTAPPROXTEM {

// Frequency scale on the grid of a transform of p points per decade: x = the
// smallest real part of sigma[1..nLay] (sigma indexed by layer number) divided by
// reference; x >= 0.9 (single precision) is replaced by 0.1 (single precision);
// the result is 10^(nint(p log10 x)/p), nint halves away from zero. A smallest
// conductivity that is zero, negative or NaN gives 1 (no scaling; the scaled and
// unscaled fields are the same anyway).
double FINDFREQSCALE_TEM(int p, std::span<const std::complex<double>> sigma, double reference, int nLay);

// The tabulated fast response of data set iSet. Ends the run (level 1): the fast
// approximation tables are not built in this run.
[[noreturn]] void FASTAPPROXFWD(int iSet);

}  // namespace FASTAPPROXTEM
