// Finite-element responses and cell sensitivities of every quadrupole of the
// two-dimensional data at every kernel slot (IP2DKernels).
#include "electrical/calcfields_dcip2d.hpp"

#include <algorithm>
#include <cmath>

#include "driver/fortran_format.hpp"
#include "driver/merror.hpp"
#include "driver/mparallel.hpp"
#include "electrical/cr2.hpp"
#include "electrical/mip2d.hpp"
#include "electrical/mip2djacobian.hpp"
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"
#include "electrical/mipconvcs.hpp"
#include "model/mmesh2d.hpp"
#include "model/mmodel.hpp"

namespace {

// Solves the finite-element problem once per frequency slot and stores responses and sensitivities
// by slot. CALC2DFDRESP fixes the slot count, allocates the store for it and passes a
// slot-to-frequency function to solve_kernel_slots, which the spectral IP forward also calls with
// its own frequency list. Frequencies rise from slot 1 and DC takes the last slot, an order that
// readers of the store rely on.
constexpr double kLn10 = 2.302585092994046;

bool dc_only(int ModType) { return ModType == 2 || ModType == 222; }

}  // namespace

int kernel_slot_count(int ModType, double LowerDecade, double UpperDecade, int PPD) {
  if (dc_only(ModType)) return 1;
  // Decades -2 to 3 at 4 points per decade give 5 * 4 + 1 = 21 frequencies, 22 slots with DC. An
  // upper decade far enough below the lower one leaves DC alone.
  return static_cast<int>(std::lround(1.0 + std::max(0.0, (UpperDecade - LowerDecade) * PPD + 1.0)));
}

double kernel_slot_frequency(int s, int NSlots, double LowerDecade, int PPD) {
  // Tested first so that a DC-only run, where slot 1 is also the last slot, gets 0 Hz and not
  // 10^LowerDecade.
  if (s == NSlots) return 0.0;
  const double x = LowerDecade + static_cast<double>(s - 1) / PPD;
  return std::exp(x * kLn10);
}

void solve_kernel_slots(int NSlots, FunctionRef<double(int)> frequency) {
  MIP2DJACOBIAN::TIP2DKERNELS& K = MIP2DJACOBIAN::IP2DKernels;
  MPARALLEL::TTHREADMODEGUARD guard(1);
#pragma omp parallel if (guard.parallel()) default(shared)
  {
    CR2::TCR2INPUT& in = MIP2D::Cr2Input();
    MIP2D::MIPINITCR2INPUT(in);
#pragma omp for schedule(dynamic, 1)
    for (int s = 1; s <= NSlots; ++s) {
      const double f = frequency(s);
      // Has to precede FORJAC: it puts the models at this frequency into the thread's input,
      // replacing those of the slot the thread solved before.
      MIP2D::MIPMOD2MESH(f, in);
      CR2::FORJAC(in, K.resp_column(s), K, s, f);
      K.SlotDone[static_cast<std::size_t>(s - 1)] = -1;
    }
    MIP2D::MIPDESTROYCR2INPUT(in);
  }
}

void CALC2DFDRESP(std::span<const double>, int) {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  MIP2DJACOBIAN::TKERNELFREQUENCYTABLE& t = MIP2DJACOBIAN::KernelFrequencyTable;
  const int ncells = MIP2D::Cr2Mod.NCells, ncell_total = mod.NModels * ncells;
  const int type = mod.ID[0].ModType;
  // Must be set before the allocation and the slot loop, which both take their size from it.
  t.NKernelSlots = kernel_slot_count(type, t.KernelLowerDecade, t.KernelUpperDecade, t.KernelPPD);
  if (dc_only(type)) {
    t.KernelDCIndex = t.KernelLastIndex = 0;
  } else {
    int status = 0;
    MIPCONVCS::MIPCONVCSINIT(status);
    if (status != 0) MERROR::FATALEXIT("Error in mIPCConvCSInit" + ffmt::I(status, 12), 1);
  }
  const int nquad = MMESH2D::Mesh->NQuad;
  MIP2DQUADRAPOLEFREQUENCYARRAYS::MIP2DQUADFREQALLOCATION(t.NKernelSlots, nquad, ncell_total,
                                                          MIP2DJACOBIAN::IP2DKernels, mod.NModels, ncells,
                                                          MIP2DJACOBIAN::mIPNCloseModels);
  if (nquad <= 0) return;  // nothing to solve (the distances would be the start values)
  const int nslots = t.NKernelSlots, ppd = t.KernelPPD;
  const double lower = t.KernelLowerDecade;
  solve_kernel_slots(nslots, [&](int s) { return kernel_slot_frequency(s, nslots, lower, ppd); });
}
