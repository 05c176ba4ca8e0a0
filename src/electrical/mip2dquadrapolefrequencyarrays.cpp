// The kernel store of one two-dimensional forward computation.
#include "electrical/mip2dquadrapolefrequencyarrays.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "model/mdata.hpp"
#include "model/meminv.hpp"
#include "model/mmodel.hpp"

namespace MIP2DQUADRAPOLEFREQUENCYARRAYS {

namespace {

int nint(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

// With 20 cells per model and 10 models, F = 3 and K = 1 give cells 21..80; K = -1 gives 61..40,
// which is empty.
std::array<int, 2> quadrupole_window(int F, int K, int NModels, int NCells) {
  return {(std::max(1, F - K) - 1) * NCells + 1, std::min(NModels, F + K) * NCells};
}

void MIP2DQUADFREQALLOCATION(int NKernelSlots, int NQuad, int NCellTotal,
                             MIP2DJACOBIAN::TIP2DKERNELS& Kernels, int NModels, int NCells,
                             int NCloseModels) {
  const MDATA::TDAT& dat = MDATA::Dat;
  // Quadrupoles that no set claims keep the empty window 1..0. A negative NQuad is raised to 0
  // before it becomes an unsigned size.
  std::vector<std::array<int, 2>> win(static_cast<std::size_t>(std::max(NQuad, 0)), {1, 0});
  int q = 0;
  // q counts on across the sets, and both loops stop at NQuad so that win is not overrun.
  for (int s = 1; s <= dat.NDS && q < NQuad; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    if (set.NData < 1) continue;
    // Column 9 of the set's first datum names the first gate row, which follows the DC rows: a set
    // starting at 101 with gates from 113 has 12 quadrupoles.
    const int nq = nint(MEMINV::DataTable(set.IDataFirst, 9)) - set.IDataFirst;
    const std::array<int, 2> w = quadrupole_window(dat.SetModel(1, s), NCloseModels, NModels, NCells);
    for (int k = 0; k < nq && q < NQuad; ++k) win[static_cast<std::size_t>(q++)] = w;
  }
  Kernels.allocate(NQuad, NCellTotal, NKernelSlots, win);
  // A section has one boundary fewer than layers; without a loaded model no layer count exists to
  // size them.
  if (MMODEL::Mod != nullptr && !MMODEL::Mod->ID.empty())
    Kernels.allocate_boundaries(NCells, MMODEL::Mod->ID[0].NLay - 1);
}

void MSIP2DQUADFREQALLOCATION(int NKernelSlots, int NQuad, int NCellTotal,
                              MIP2DJACOBIAN::TIP2DKERNELS& Kernels, int NModels, int NCells,
                              int NCloseModels) {
  const MDATA::TDAT& dat = MDATA::Dat;
  std::vector<std::array<int, 2>> win(static_cast<std::size_t>(std::max(NQuad, 0)), {1, 0});
  for (int s = 1; s <= dat.NDS; ++s) {
    const MDATA::TDATASET& set = dat.DataSet[static_cast<std::size_t>(s - 1)];
    if (set.NData < 1) continue;
    const std::array<int, 2> w = quadrupole_window(dat.SetModel(1, s), NCloseModels, NModels, NCells);
    for (int d = set.IDataFirst; d <= set.IDataLast; ++d) {
      const int q = nint(MEMINV::DataTable(d, 12));
      // Numbers 5, 5, 6 open windows at the first and third datum. The test on d comes first so
      // that row d - 1 is never taken from the preceding set.
      if (d > set.IDataFirst && q <= nint(MEMINV::DataTable(d - 1, 12))) continue;
      // The quadrupole number itself is the index here, not a running counter, so numbers outside
      // 1..NQuad have to be dropped.
      if (q >= 1 && q <= NQuad) win[static_cast<std::size_t>(q - 1)] = w;
    }
  }
  Kernels.allocate(NQuad, NCellTotal, NKernelSlots, win);
  if (MMODEL::Mod != nullptr && !MMODEL::Mod->ID.empty())
    Kernels.allocate_boundaries(NCells, MMODEL::Mod->ID[0].NLay - 1);
}

double MIPKERNELFREQUENCYINT(int i) {
  const MIP2DJACOBIAN::TKERNELFREQUENCYTABLE& t = MIP2DJACOBIAN::KernelFrequencyTable;
  // The DC index lies on the same integer axis as the others, where the power law would give it a
  // nonzero frequency.
  if (i == t.KernelDCIndex) return 0.0;
  return std::pow(t.KernelFreqBase, static_cast<double>(t.KernelRefIndex - i)) / t.KernelFreqScale;
}

// Inverse of MIPKERNELFREQUENCYINT: rounding absorbs the error of the logarithms, so a grid
// frequency returns its own index. Zero is caught first because its logarithm is infinite; f must
// otherwise be positive.
int MIPKERNELINDEX(double f) {
  const MIP2DJACOBIAN::TKERNELFREQUENCYTABLE& t = MIP2DJACOBIAN::KernelFrequencyTable;
  if (f == 0.0) return t.KernelDCIndex;
  return t.KernelRefIndex - nint(std::log(t.KernelFreqScale * f) / std::log(t.KernelFreqBase));
}

}  // namespace MIP2DQUADRAPOLEFREQUENCYARRAYS
