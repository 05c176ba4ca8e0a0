// Kernel-index range of the two-dimensional IP time transform: one time range
// for all DC/IP data sets, the cosine/sine filter of the run and the grid
// fields of the kernel table (mip2djacobian.hpp).
#pragma once

namespace MIPCONVCS {

// Widens SetPar rows 6 and 7 of every data set to the common range (the
// smallest row 6 and largest row 7 of all sets, and VpStart (WindowStart) and
// WaveSpan (EndTime) of every wave of a type other than 0); sets the calling
// thread's cosine/sine density and the table's KernelFilterDensity to 10 when
// Version <= 15, else FDenseCSLow; lays the kernel grid over the angular range
// 2 pi TMin / W .. 2 pi TMax W, W = 10^(4/density): KernelFreqBase,
// KernelFreqScale and KernelRefIndex from the filter's grid, then
//   KernelDCIndex = N1 - nint(ln(g1 10^KernelUpperDecade) / ln r) - 1,
//   KernelLastIndex = N1 - nint(ln(g1 10^KernelLowerDecade) / ln r),
// N1 the first grid index, g1 its abscissa, r the grid ratio. Status 0, or 1
// (2) when the range was clipped at the filter's low (high) end, or -3 for a
// density without a filter. Needs at least one data set.
void MIPCONVCSINIT(int& Status);

}  // namespace MIPCONVCS
