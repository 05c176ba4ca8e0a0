// Finite-element responses and cell sensitivities of every quadrupole of the
// two-dimensional data at every kernel slot (IP2DKernels), after the models
// are on the mesh (MIP2D::MIPMESHUPDATE).
#pragma once

#include <span>

#include "forward/transforms/function_ref.hpp"

// Slots of a DC/IP run: 1 (DC) for the DC-only model types 2 and 222, else
// nint(1 + max(0, (upper - lower) ppd + 1)): 10^lower .. 10^upper Hz at ppd
// per decade, then DC.
int kernel_slot_count(int ModType, double LowerDecade, double UpperDecade, int PPD);

// Frequency of slot s of a DC/IP run: exp(x ln 10), x = lower + (s - 1)/ppd;
// 0 for the last slot.
double kernel_slot_frequency(int s, int NSlots, double LowerDecade, int PPD);

// Solves slots 1..NSlots of IP2DKernels (allocated) in one parallel loop of
// thread mode 1, one slot at a time (dynamic schedule); each thread builds its
// finite-element input (MIP2D::MIPINITCR2INPUT) once and frees it at the end.
// Per slot: MIP2D::MIPMOD2MESH(frequency(s)), CR2::FORJAC into column s of
// Resp and slot s of Sens, SlotDone(s) = -1. Each slot is written by one
// thread only, so the results do not depend on the thread count.
void solve_kernel_slots(int NSlots, FunctionRef<double(int)> frequency);

// The DC/IP forward's kernels: NCellTotal = NModels NCells; the slot count of
// KernelFrequencyTable (kernel_slot_count of model 1's type and the table's
// decades and KernelPPD); for the DC-only types KernelDCIndex = KernelLastIndex
// = 0, otherwise MIPCONVCS::MIPCONVCSINIT, whose non-zero status ends the run
// ("Error in mIPCConvCSInit" I12); the store's allocation; then the slots.
// Without quadrupoles nothing is solved. The arguments are not read.
void CALC2DFDRESP(std::span<const double> ModelVector, int NModelVector);
