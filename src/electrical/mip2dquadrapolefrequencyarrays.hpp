// The kernel store of one two-dimensional forward computation: allocation of
// the per-quadrupole responses and windowed cell sensitivities, and the
// conversion between kernel indices of the cosine/sine grid and frequencies
// (KernelFrequencyTable, mip2djacobian.hpp).
#pragma once

#include <array>
#include <vector>

#include "electrical/mip2djacobian.hpp"

namespace MIP2DQUADRAPOLEFREQUENCYARRAYS {

// Window of a quadrupole of model F's set with K neighbours on each side and
// NCells cells per model: cells (max(1, F - K) - 1) NCells + 1 ..
// min(NModels, F + K) NCells; empty (last < first) for K = -1.
std::array<int, 2> quadrupole_window(int F, int K, int NModels, int NCells);

// Re-creates every array of Kernels for NKernelSlots slots, NQuad quadrupoles
// and NCellTotal cells, all zero, with the windows of the quadrupoles of the
// 2D DC/IP data: the sets with data in order, nint(DataTable(first, 9)) - first
// quadrupoles each (quadrupoles beyond NQuad are left out), each with the window
// of its set's model (SetModel row 1).
void MIP2DQUADFREQALLOCATION(int NKernelSlots, int NQuad, int NCellTotal,
                             MIP2DJACOBIAN::TIP2DKERNELS& Kernels, int NModels, int NCells, int NCloseModels);
// The same for spectral IP data: quadrupole nint(DataTable(d, 12)) of datum d;
// within a set a datum whose number does not rise from the datum before opens
// no window.
void MSIP2DQUADFREQALLOCATION(int NKernelSlots, int NQuad, int NCellTotal,
                              MIP2DJACOBIAN::TIP2DKERNELS& Kernels, int NModels, int NCells,
                              int NCloseModels);

// Frequency (Hz) of kernel index i: 0 for KernelDCIndex, else
// KernelFreqBase^(KernelRefIndex - i) / KernelFreqScale. Any thread may call it.
double MIPKERNELFREQUENCYINT(int i);
// Kernel index of f (Hz): KernelDCIndex for 0, else
// KernelRefIndex - nint(ln(KernelFreqScale f) / ln(KernelFreqBase)), halves away from zero.
int MIPKERNELINDEX(double f);

}  // namespace MIP2DQUADRAPOLEFREQUENCYARRAYS
