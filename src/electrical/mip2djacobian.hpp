// What the adjoint Jacobian of two-dimensional DC, DC/IP and spectral IP
// sections reads of the two-dimensional electrical forward: the state that the
// forward leaves behind (per-cell sensitivities of every quadrupole, the
// model-to-mesh map, the kernel-frequency table), the thread-private context
// that the two Jacobian kernels read, the block ranges, the entry count, the
// boundary-depth kernel and the spectral IP values. The block loop of the
// inversion area calls these routines, the layer kernel (tkdcip2d.hpp) and the
// IP time transform (mipfrequency2time.hpp) directly.
//
// Numbering as the callers see it: models, layers, parameters, data sets,
// data (global datum index), quadrupoles, cells and stored kernel frequencies
// are 1-based; the arrays below are 0-based C++ vectors with the layouts given
// at each field.
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "forward/transforms/frequency_to_time.hpp"
#include "sparse/msmat.hpp"

namespace MIP2DJACOBIAN {

using cplx = std::complex<double>;

// The kernel slots of the two-dimensional forward and the kernel indices of
// the cosine/sine filter grid that the time transform and the Jacobian address
// them by. Slot s < NKernelSlots of a DC/IP run has the frequency
// 10^(KernelLowerDecade + (s - 1)/KernelPPD) Hz, slot NKernelSlots is DC. A
// kernel index i other than KernelDCIndex stands for
// KernelFreqBase^(KernelRefIndex - i)/KernelFreqScale Hz (falling with i),
// KernelDCIndex for 0 Hz; KernelDCIndex + 1 .. KernelLastIndex cover the
// stored range. The indices refer to the filter of density
// KernelFilterDensity (points per decade), which every transform over this
// table must use. Spectral IP runs: KernelDCIndex 1, KernelLastIndex
// NKernelSlots, the grid fields unset.
struct TKERNELFREQUENCYTABLE {
  int NKernelSlots = 0;
  int KernelPPD = 1;               // slots per decade
  double KernelLowerDecade = 0.0;  // log10 of the lowest non-zero slot frequency
  double KernelUpperDecade = 0.0;  // log10 of the highest
  int KernelRefIndex = 0;          // index offset of the grid
  double KernelFreqBase = 10.0;    // frequency ratio of neighbouring indices (-)
  double KernelFreqScale = 1.0;    // scale of the grid (s)
  int KernelDCIndex = 0;           // the index of 0 Hz
  int KernelLastIndex = -1;        // the index of the lowest stored frequency
  int KernelFilterDensity = 10;    // points per decade of the cosine/sine filter of the indices
};

// Responses and per-cell sensitivities of every quadrupole (DC datum, numbered
// over all data sets) at every kernel slot. Quadrupole q keeps sensitivities
// for the cells of its window WinLo(q) .. WinHi(q) only (the models within
// mIPNCloseModels of its data set; empty when WinHi < WinLo), all slots of a
// cell side by side; Mask marks the same cells. KernelWeights holds the four
// interpolation weights of every kernel index KernelDCIndex + 1 ..
// KernelLastIndex, index after index; empty when the forward computed none.
struct TIP2DKERNELS {
  int NQuad = 0;   // quadrupoles
  int NCells = 0;  // cells of all models (NCellTotal)
  int NFreq = 0;   // kernel slots (NKernelSlots)
  // Resp[(s - 1) * NQuad + (q - 1)]: response of quadrupole q in slot s (V/A);
  // column s is contiguous.
  std::vector<cplx> Resp;
  // SlotDone[s - 1]: 0 after allocation, -1 once slot s is stored.
  std::vector<int> SlotDone;
  // Window of quadrupole q at q - 1 (1-based cells) and its first stored cell.
  std::vector<int> WinLo, WinHi;
  std::vector<std::size_t> WinStart;
  // Sens[(WinStart[q - 1] + e - WinLo[q - 1]) * NFreq + (s - 1)]: cell e, slot s
  // of quadrupole q (Ohm per S/m, reversed sign).
  std::vector<cplx> Sens;
  // Mask[(q - 1) * NCells + (e - 1)] != 0: cell e is stored for quadrupole q.
  std::vector<unsigned char> Mask;
  std::vector<double> KernelWeights;
  // Boundary sensitivities: the layer boundaries b = (m - 1) (NLay - 1) + l
  // (1-based, bottom of layer l of model m) of the models of quadrupole q's
  // window, BoundLo(q) .. BoundHi(q) at q - 1 (none when BoundHi < BoundLo);
  // Bound[(BoundStart[q - 1] + b - BoundLo[q - 1]) * NFreq + (s - 1)] is
  // -dR_q/dz of boundary b in slot s (Ohm per m, z its depth; the reversed
  // sign of Sens), as the finite-element forward moves the boundary's nodes.
  std::vector<int> BoundLo, BoundHi;
  std::vector<std::size_t> BoundStart;
  std::vector<cplx> Bound;

  // Sizes every array for nquad quadrupoles, ncells cells and nfreq slots,
  // all values 0, with the windows window[q - 1] = {first, last} (1-based,
  // clipped to 1 .. ncells; last < first for none) stored and marked.
  void allocate(int nquad, int ncells, int nfreq, std::span<const std::array<int, 2>> windows);

  // Sizes Bound for the windows of allocate: bounds_per_model boundaries per
  // model of cells_per_model cells, every window a run of whole models; all 0.
  void allocate_boundaries(int cells_per_model, int bounds_per_model);
  bool has_bound(int q, int b) const {
    const std::size_t k = static_cast<std::size_t>(q) - 1;
    return k < BoundLo.size() && b >= BoundLo[k] && b <= BoundHi[k];
  }
  // The nfreq slot values of boundary b of quadrupole q; has_bound(q, b).
  const cplx* bound(int q, int b) const { return Bound.data() + bound_offset(q, b); }
  cplx* bound(int q, int b) { return Bound.data() + bound_offset(q, b); }

  // The nfreq slot values of cell e of quadrupole q; e must lie in q's window.
  const cplx* cell(int q, int e) const { return Sens.data() + offset(q, e); }
  cplx* cell(int q, int e) { return Sens.data() + offset(q, e); }
  bool marked(int q, int e) const {
    return Mask[(static_cast<std::size_t>(q) - 1) * static_cast<std::size_t>(NCells) +
                static_cast<std::size_t>(e) - 1] != 0;
  }
  cplx& resp(int q, int s) {
    return Resp[(static_cast<std::size_t>(s) - 1) * static_cast<std::size_t>(NQuad) +
                static_cast<std::size_t>(q) - 1];
  }
  std::span<cplx> resp_column(int s) {
    return std::span<cplx>(Resp).subspan((static_cast<std::size_t>(s) - 1) * static_cast<std::size_t>(NQuad),
                                         static_cast<std::size_t>(NQuad));
  }

 private:
  std::size_t offset(int q, int e) const {
    const std::size_t k = static_cast<std::size_t>(q) - 1;
    return (WinStart[k] + static_cast<std::size_t>(e - WinLo[k])) * static_cast<std::size_t>(NFreq);
  }
  std::size_t bound_offset(int q, int b) const {
    const std::size_t k = static_cast<std::size_t>(q) - 1;
    return (BoundStart[k] + static_cast<std::size_t>(b - BoundLo[k])) * static_cast<std::size_t>(NFreq);
  }
};

// State of the last two-dimensional DC/IP forward, read by the Jacobian.
extern TIP2DKERNELS IP2DKernels;
extern TKERNELFREQUENCYTABLE KernelFrequencyTable;
// N: neighbouring models on each side whose data enter a model's block.
extern int mIPNCloseModels;
// True from the adjoint Jacobian's block loop until the next 2D DC/IP forward.
extern bool IPJacobianMode;

// Thread-private state of one block of the adjoint Jacobian, set by the block
// body and read by TKJDCIP2D and TKJDDCIP2D while the time transform runs.
struct TIP2DJACOBIANCONTEXT {
  int CurModel = 0;        // i, the model whose parameters are differentiated
  int CurDataModel = 0;    // j, the model (data set) whose data are processed
  int CurQuad = 0;         // q of the DC datum processed
  int CurGlobalLayer = 0;  // (i - 1) * NLay + L
  int FirstCell = 0;       // cells of the current layer (LowIndex, UpIndex of Cr2Mod)
  int LastCell = -1;
  int CurLayer = 0;  // L
  int CurPar = 0;    // p, 1 .. NPPL + 1 (NPPL + 1: the thickness)
  // CellSens[(e - 1) * NFreq + (k - 1)]: the current quadrupole's sensitivity
  // of cell e at stored frequency k.
  std::vector<cplx> CellSens;
  std::vector<double> SplineCoef;  // the thread's copy of IP2DKernels.KernelWeights
  // SigmaDeriv[((k - lo) * NLay + (L - 1)) * NPPL + (p - 1)]: -d sigma / d p of
  // layer L of the current model at kernel index k (S/m per parameter unit).
  std::vector<cplx> SigmaDeriv;
  int NLay = 0;
  int NPPL = 0;
  int lo = 0;

  cplx& sigma_deriv(int k, int L, int p) {
    return SigmaDeriv[(static_cast<std::size_t>(k - lo) * static_cast<std::size_t>(NLay) +
                       static_cast<std::size_t>(L - 1)) *
                          static_cast<std::size_t>(NPPL) +
                      static_cast<std::size_t>(p - 1)];
  }
};
// This thread's context (a thread_local of this module).
TIP2DJACOBIANCONTEXT& IP2DJacobianContext();

// Kernel of the IP time transform: value (out), frequency, transform index k,
// mode, first-evaluation flag (the transform's own kernel signature).
using TIPKERNELFN = void (*)(cplx& value, double f, int k, int mode, bool& first);

// Kernel index of the direct DC evaluation of the Jacobian kernels: outside
// every index a transform can pass, so a transform index equal to
// NKernelSlots stays a kernel frequency.
inline constexpr int kKernelDCCall = std::numeric_limits<int>::min();

// Set by the 2D kernels when a transform asks for a kernel index below the
// lowest (KernelBelowRange) or above the highest (KernelAboveRange) stored
// frequency; the next 2D DC/IP forward reads and clears them.
extern std::atomic<bool> KernelBelowRange, KernelAboveRange;

// The distinct data frequencies (Hz) of the 2D spectral IP data:
// SIP2DFrequencyList[s - 1] is the frequency of kernel slot s < NKernelSlots.
extern std::vector<double> SIP2DFrequencyList;

// Range of the block of model D with N neighbours on each side: the data of
// the sets Lo = max(1, D - N) .. Hi = min(NModels, D + N) (set k holds model k's
// data), the parameters NParM (D - 1) + 1 .. NParM D (NParM model 1's count) and
// the most data of one of those sets. Hi < Lo gives no data (FirstDatum 1,
// LastDatum 0) and MaxNData 0.
void GETDATAANDMODELRANGE(int& FirstDatum, int& LastDatum, int& FirstPar, int& LastPar, int& MaxNData, int D,
                          int N);

// Entries of the 2D DC/IP Jacobian: per quadrupole (its DC datum and gate
// rows) the free parameters of the models within mIPNCloseModels of its set's
// model; a parameter is fixed when 0 < PriorSTD < 0.00101. An upper bound of
// what the block loop stores (it also leaves out held tau and c parameters).
// Counted per thread in one parallel loop over the quadrupoles.
void GETSPGNOELEMENTS(std::int64_t& NElements);

// Derivative of quadrupole CurQuad's complex response with respect to the
// depth (positive down) of the bottom of layer CurLayer of model CurModel, at
// kernel index KIdx (kKernelDCCall: the DC slot): -B, B the store's boundary
// term of that boundary (IP2DKernels.bound, the derivative of the forward
// with respect to the depth of the nodes the mesh moves onto the boundary,
// the conductivities of each slot built in); 0 when the boundary lies outside
// the quadrupole's window. Outside the stored range slot 1 or the highest slot
// (setting KernelBelowRange or KernelAboveRange, one warning per flag while
// AutoExtendMode < 3, the text of range_warning); else the four-slot
// interpolation with the weights SplineCoef of KIdx, at every index of a
// transform. Omega, Extra and UseRequested are not read.
void TKJDDCIP2D(cplx& Value, double Omega, int KIdx, int Extra, bool& UseRequested);

// The values of the 2D spectral IP Jacobian into the prepared pattern of G
// (finalised; one row per datum, one column per parameter), in parallel over
// the data sets. Per datum j (DataTable columns 8 geometric factor, 9 component
// code, 10 filter set, 11 frequency slot, 0 for DC, 12 quadrupole) and free
// parameter p of the models within mIPNCloseModels of the set's model: layer
// parameters from the layer's summed sensitivities at the datum's slot times
// -d sigma/dp, thicknesses from the boundary terms (-B, see TKJDDCIP2D) of
// that layer and every deeper one (held thicknesses included), each times the datum's instrument
// filter, converted to the datum's component (CONVERTJACOBSIP2D of the filtered
// response) and scaled once: / DataVec(j) unless LogData, * ModelVec(p) unless
// LogModel. Handle is not read. Fatal on the calling thread: an entry missing
// from the pattern (SMATUPDATECSR's message).
void MAKE2DSIPJACOB(MSMAT::TSPARSEMATCONTAINER& G, std::span<double> Handle, std::span<const double> DataVec,
                    std::span<const double> ModelVec, int LogModel, int LogData, int NRows, int NCols);

// The one parameter layout of a section's models: NLay layers, NPPL
// parameters per layer, NParM = NLay (NPPL + 1) - 1 parameters per model.
struct TSECTIONLAYOUT {
  int NLay = 0, NPPL = 0, NParM = 0;
};
// Model 1's layout, after checking that every model has it at its offset
// (i - 1) NParM + 1 and no extra parameters. Fatal (level 1), each ending
// " Error in subroutine " and `routine`:
//   "Model " i " has extra parameters, which a 2D section cannot have.";
//   "Model " i " differs from model 1 in its layers or parameters per layer; a
//   2D section needs one layout.".
TSECTIONLAYOUT section_layout(const char* routine);

// The pattern of the spectral IP Jacobian in G (empty, coordinate form, sized
// by the caller): every datum of a set on model u gets the value 0 at every
// free parameter of the models max(1, u - N) .. min(NModels, u + N), N =
// mIPNCloseModels, layers from the last up, the layer's parameters then its
// thickness (none for the last layer); a parameter whose prior deviation lies
// strictly between 0 and 0.00101 is held and left out. Then G is finalised
// with sorted rows and filtered. The layout must be one (section_layout,
// routine "Init2DSIPJacob").
void INIT2DSIPJACOB(MSMAT::TSPARSEMATCONTAINER& G);

}  // namespace MIP2DJACOBIAN
