// Kernel-index range of the two-dimensional IP time transform.
#include "electrical/mipconvcs.hpp"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>

#include "driver/orgconvalues.hpp"
#include "electrical/mip2djacobian.hpp"
#include "forward/transforms/cosine_sine.hpp"
#include "model/mdata.hpp"
#include "numerics/physical_constants.hpp"

namespace MIPCONVCS {

// Finds one time range for all sets, then derives from it the frequency grid that
// MIPKERNELFREQUENCYINT and MIPKERNELINDEX convert with.
void MIPCONVCSINIT(int& Status) {
  MDATA::TDAT& dat = MDATA::Dat;
  assert(dat.NDS >= 1);
  double tmin = dat.SetPar(6, 1), tmax = dat.SetPar(7, 1);
  for (int s = 1; s <= dat.NDS; ++s) {
    tmin = std::min(tmin, dat.SetPar(6, s));
    tmax = std::max(tmax, dat.SetPar(7, s));
    // A set without a wave record still contributes its own rows 6 and 7.
    if (static_cast<std::size_t>(s) > dat.IPWaveSet.size()) continue;
    for (const MDATA::TIPWAVE& w : dat.IPWaveSet[static_cast<std::size_t>(s - 1)].Waves) {
      if (w.WaveType == 0) continue;
      tmin = std::min(tmin, w.WindowStart);
      tmax = std::max(tmax, w.EndTime);
    }
  }
  // Written back in a second pass, because the common range is known only after all sets have been
  // read.
  for (int s = 1; s <= dat.NDS; ++s) {
    dat.SetPar(6, s) = tmin;
    dat.SetPar(7, s) = tmax;
  }

  const int id = OrgConValues::Version <= 15 ? 10 : OrgConValues::FDenseCSLow;
  CSFilterDensity() = id;
  MIP2DJACOBIAN::TKERNELFREQUENCYTABLE& t = MIP2DJACOBIAN::KernelFrequencyTable;
  t.KernelFilterDensity = id;
  Status = 0;
  const int slot = FINDFILTERCS(id);
  // On this return the time ranges and the density are already changed, while the grid fields keep
  // their earlier values.
  if (slot < 0) {
    Status = -3;
    return;
  }
  // Four grid steps of margin at each end; at density 10 the factor is 10^0.4, about 2.51.
  const double widen = std::pow(10.0, 4.0 / id);
  int first = 0, last = 0;
  double g1 = 0.0, r = 0.0, inv = 0.0;
  CALCFILTERBOUNDSCS(slot, first, last, phys::kTwoPi * tmin / widen, phys::kTwoPi * tmax * widen, g1, r, inv,
                     Status);
  t.KernelFreqBase = r;
  t.KernelFreqScale = g1;
  t.KernelRefIndex = first;
  const double lr = std::log(r);
  // With r = 10^0.1, g1 = 1, first = -5 and an upper decade of 4, the frequency 10^4 has index
  // -45. The extra -1 puts DC at -46, just before the highest frequency.
  t.KernelDCIndex = first -
                    static_cast<int>(std::lround(std::log(g1 * std::pow(10.0, t.KernelUpperDecade)) / lr)) -
                    1;
  t.KernelLastIndex = first -
                      static_cast<int>(std::lround(std::log(g1 * std::pow(10.0, t.KernelLowerDecade)) / lr));
}

}  // namespace MIPCONVCS
