// Kernels of the IP time transform of two-dimensional DC/IP sections: the
// stored slot responses (IP2DKernels.Resp, slots 10^(KernelLowerDecade +
// (j - 1)/KernelPPD) Hz) interpolated onto the denser kernel-index grid of the
// cosine/sine filter (KernelFrequencyTable), four slots per index, in log10 f.
//
// Grids: slot j < NKernelSlots lies (j - 1)/KernelPPD decades above the lowest
// slot; kernel index k lies u(k) = (KernelLastIndex - k)/P decades above it, P
// the table's KernelFilterDensity. Index k reads the slots j + 1, j, j - 1,
// j - 2 with j = min(max(trunc(u(k) KernelPPD) + 2, 3), NKernelSlots - 2)
// (kernel_slot_window). Outside KernelDCIndex + 1 .. KernelLastIndex the
// kernels extrapolate and raise the side's flag; the next 2D forward widens
// the range by AutoExtend.
#pragma once

#include <atomic>
#include <climits>
#include <complex>
#include <cstdint>
#include <string>

namespace MIP2DJACOBIAN {

// A kernel was asked for a frequency below the lowest (above the highest)
// computed slot since the last 2D DC/IP forward; set by any thread.
extern std::atomic<bool> KernelBelowRange;
extern std::atomic<bool> KernelAboveRange;
// The setting AutoExtend as the last 2D DC/IP forward found it: below 3 the
// kernels write their range warnings.
extern int AutoExtendMode;

// The slot j of kernel index k (see above), from the table.
int kernel_slot_window(int k);

// IP2DKernels.KernelWeights for the table: the INTP4CD weights (spacing
// 1/KernelPPD decades) of slots j + 1, j, j - 1, j - 2 of every index
// KernelDCIndex + 1 .. KernelLastIndex, index after index, with the end
// indices fixed to the end slots: KernelDCIndex + 1 (1, 0, 0, 0), then
// KernelLastIndex (0, 0, 0, 1). Empty when KernelLastIndex <= KernelDCIndex.
// Positions in reals: x = ((k - L) + (j - 1) P / KernelPPD) / P.
void SPLINEKERNELCOEFFICIENTS();

// Response of quadrupole Quad at kernel index k (f is not read):
//   inside the range the four-slot interpolation;
//   k > KernelLastIndex: R1 + (k - L) (KernelPPD / P) (R1 - R2);
//   k <= KernelDCIndex: Rn + (D + 1 - k) (KernelPPD / P) (Rn - Rn-1), n = NKernelSlots - 1;
// outside it the side's flag, and the first time the flag is raised with
// AutoExtendMode below 3 one warning on the log (unnamed critical section).
// Slots are clamped into 1 .. NKernelSlots - 1, so a table of fewer than four
// frequency slots reads no DC slot and nothing outside the store.
void TKDCIP2D(std::complex<double>& Value, double f, int k, int Quad);

// Derivative kernel of a layer parameter for the 2D IP Jacobian, from the
// calling thread's IP2DJacobianContext: S = sum over the cells FirstCell ..
// LastCell of the interpolated CellSens (below the range slot 1, above it slot
// NKernelSlots - 1, unchanged), Value = sigma_deriv(k', CurLayer, CurPar) S
// with k' = k inside, KernelLastIndex below, KernelDCIndex + 1 above. An empty
// cell range gives 0 and raises no flag. The transform's kernel signature;
// Mode and First are not read.
void TKJDCIP2D(std::complex<double>& Value, double f, int k, int Mode, bool& First);

// Raises `flag`; true when this call raised it (then its warning is due).
bool raise_range_flag(std::atomic<bool>& flag);
// The range warning of kernel `name` at index k on the log (unnamed critical
// section), unless AutoExtendMode is 3 or more.
void range_warning(const char* name, int k);

// The range warning of kernel `name` ("TKDCIP2D", "TKJdcip2D") at index k:
// "WARNING! The kernel with frequency " ES11.4 " has not been computed in
// kernel <name>. Max freq =" ES11.4 " Min freq =" ES11.4 " Range increased at
// the next iteration." (each number after one blank).
std::string kernel_range_warning(const char* name, int k);

}  // namespace MIP2DJACOBIAN

namespace MIP2DJACOBIAN {

// The kernel index of the direct DC evaluation of TKJDDCIP2D, outside every
// index the time transform can ask for.
inline constexpr int kKernelDCCall = INT_MIN;

// Block of model D with N neighbours on each side: the data of the sets
// max(1, D - N) .. min(NModels, D + N) (set j holds the data of model j),
// the parameters NParM (D - 1) + 1 .. NParM D (NParM of model 1), MaxN the most
// data of one of those sets (0 for an empty range).
void GETDATAANDMODELRANGE(int& FirstDatum, int& LastDatum, int& FirstPar, int& LastPar, int& MaxN, int D,
                          int N);

// Upper bound of the entries of the 2D DC/IP Jacobian: per quadrupole (DC
// datum and its gates as rows) every free parameter (prior deviation not
// strictly between 0 and 0.00101) of the models within mIPNCloseModels of its
// set's model, thicknesses of all but the last layer included. Counted per
// thread in one parallel loop over the quadrupoles and summed after it.
void GETSPGNOELEMENTS(std::int64_t& Count);

// Derivative of the current quadrupole's response with respect to the depth
// of the bottom of layer CurLayer of model CurModel (IP2DJacobianContext;
// CurGlobalLayer its layer index into Cr2Mod.UpIndex), at kernel index k or,
// for k = kKernelDCCall, at DC; f the frequency (Hz) of the conductivity
// contrast. The cell values of the window around the boundary cell t
// (t - 1 .. t + 2, or t .. t + 3 when t is its model's first cell) are the
// context's CellSens at the requested index: interpolated over the slots
// inside the range, slot 1 below it, slot NKernelSlots - 1 above it (with the
// flags and warning of TKJDCIP2D, text "TKJDdcip2D"), the DC slot for the DC
// call. The derivative b of the natural splines through their cumulative sums
// over the cells' bottom elevations at the boundary gives, the stored
// sensitivities being -dR/dsigma, Value = b (sigma(layer) - sigma(layer
// below)) at f.
void TKJDDCIP2D(std::complex<double>& Value, double f, int k, int Mode, bool& First);

}  // namespace MIP2DJACOBIAN
