// Forward response of the magnetic-resonance (MRS) data sets.
//
// The one-dimensional kernel K1D (complex, NQ x NZ, pulse moment fastest; the
// plane integral of the resonance kernel of each pulse moment at each depth
// plane ZDisc, m) is integrated over the model layers, each pulse moment's
// layer kernels are turned by its phase-shift parameter, and every datum is
// the sum over the layers of the layer kernel times the layer's decay at the
// datum's time, read by the datum's component code: 0 the real part after
// rotation by minus the phase of its pulse moment's summed signal, 1 the
// amplitude, 2 the phase in [0, 2 pi), 3 the real part, 4 the imaginary part.
#pragma once

#include <complex>
#include <span>

namespace MTMODID {
struct TMODIDEXTENDED;
}

namespace MMRSPROCEDURES {

// The data of set DSet (1-based) from its kernel into Resp (NData values) for
// the model descriptor `id` (its layer interfaces at Depth, NLay - 1 values).
// `computed`: K1D was computed in this call (not taken from a cache);
// `failed_plane`: the lowest plane (1-based) whose kernel failed, 0 for none,
// which ends the run; `plain`: a plain forward response, which writes the dumps
// "Kernel1D.txt" (when computed) and "KernelInt.txt" beside the model file when
// PrintKernels is 2. Interfaces below the third-last plane get kernel 0 below
// it, with one warning per data set in the log.
void mrs_data_from_kernel(int DSet, const MTMODID::TMODIDEXTENDED& id, std::span<const std::complex<double>> K1D,
                          std::span<const double> ZDisc, std::span<const double> Depth, bool computed,
                          int failed_plane, bool plain, std::span<double> Resp);

}  // namespace MMRSPROCEDURES
