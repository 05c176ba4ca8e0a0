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
#include <vector>

namespace MTMODID {
struct TMODIDEXTENDED;
}
namespace MMRS {
struct TMRSLOOP;
}

namespace MMRSPROCEDURES {

// The data of set DSet (1-based) from its kernel into Resp (NData values) for
// the model descriptor `id` (its layer interfaces at Depth, NLay - 1 values).
// `computed`: K1D was computed in this call (not taken from a cache);
// `plane_error`: the loop-field error number of the lowest failing plane, 0 for
// none, which ends the run; `plain`: a plain forward response, which writes the dumps
// "Kernel1D.txt" (when computed) and "KernelInt.txt" beside the model file when
// PrintKernels is 2. Interfaces below the third-last plane get kernel 0 below
// it, with one warning per data set in the log.
void mrs_data_from_kernel(int DSet, const MTMODID::TMODIDEXTENDED& id,
                          std::span<const std::complex<double>> K1D, std::span<const double> ZDisc,
                          std::span<const double> Depth, bool computed, int plane_error, bool plain,
                          std::span<double> Resp);

// The side (m) of a loop as the kernel's grids take it: 4 wires, a square of the
// x extent of wire 1 (of wire 2 when that is 0); 6 wires, two squares of side
// |x1| of wire 1 (a receiver: half the x extent of wire 1); a receiver of 8
// wires |y1 - x1| of wire 1. -1 for any other wire count.
double loop_side(const MMRS::TMRSLOOP& loop, bool receiver);

// ---- Kernel cache ----------------------------------------------------------------
//
// The kernel depends on the earth only through its conductivity and permeability
// profile: sigma and mu_r of every layer, and the interface depths unless every
// layer has the same sigma and mu_r (then the kernel as a function of depth is
// the same and only its layer integrals change). Each (model, data set) keeps
// two slots, each with its own kernel and depth planes: the last plain forward
// and the last perturbed (Jacobian) call, which never evicts the plain one.

struct TKERNELSLOT {
  bool valid = false;
  std::vector<double> Profile;            // the key above
  std::vector<std::complex<double>> K1D;  // NQ x NZ, pulse moment fastest
  std::vector<double> ZDisc;              // its depth planes (m)
};

// The profile key of layers with conductivities Sigma (S/m), permeabilities MyR
// and interfaces Depth (m).
std::vector<double> KERNELPROFILE(std::span<const std::complex<double>> Sigma, std::span<const double> MyR,
                                  std::span<const double> Depth);

// Which slot holds the kernel of Profile (every entry equal to 1e-12 relative):
// 1 the plain, 2 the perturbed, 0 none (the kernel must be computed).
int CALCKERNEL(const TKERNELSLOT& plain, const TKERNELSLOT& perturbed, std::span<const double> Profile);

// Kernel computations of the run so far, and a cache emptied (tests and
// benchmarks).
long KERNELCOMPUTATIONS();
void RESETKERNELCACHE();
// A copy of the plain slot of (model MSet, data set DSet); invalid when none.
TKERNELSLOT PLAINKERNEL(int MSet, int DSet);

}  // namespace MMRSPROCEDURES

// Forward response Resp (NData values) of MRS data set DSet for the model
// parameters Model (NPar values) of its model; ParID is the run-wide index of
// the perturbed parameter, -1 for a plain forward. Sets up the calling thread's
// earth (conductivity at f = 0, permeability, thicknesses from Model), the
// loops' shapes and sizes and the grids, takes the kernel from the cache or
// computes it over the depth planes (a nested region of thread mode 1, or the
// calling thread), and forms the data. CallFlag becomes 0. A four-wire loop of a
// two-loop set is placed at its X and Y; both shapes become 2 when the loops'
// positions differ.
void CALCMRS(std::span<double> Resp, std::span<const double> Model, int NData, int NPar, int DSet,
             int& CallFlag, int ParID);
