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
#include <complex>
#include <string>

#include "electrical/mip2djacobian.hpp"

namespace MIP2DJACOBIAN {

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
// the next iteration." (each number after one blank); in a forward-only run
// the last sentence is "The nearest computed frequency is used.".
std::string kernel_range_warning(const char* name, int k);

}  // namespace MIP2DJACOBIAN
