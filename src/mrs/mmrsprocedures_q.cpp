// The pulse-moment table of the MRS data sets.
#include <algorithm>
#include <cstddef>
#include <string>

#include "driver/merror.hpp"
#include "driver/run_flags.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mmrs_loops.hpp"
#include "model/mrspulsemoments.hpp"
#include "model/mtmodid.hpp"
#include "mrs/mmrsprocedures.hpp"

namespace MMRSPROCEDURES {

namespace {

constexpr int kPulseMomentType = 134;

// Ids of another type pass through untouched; a failed initialisation of a type 134 id ends the
// run.
void reinit_134(MTMODID::TMODIDEXTENDED& id) {
  if (id.ModType != kPulseMomentType) return;
  if (!MTMODID::MTMODIDINIT(id, kPulseMomentType))
    MERROR::FATALEXIT("Unable to initialize model type 134 with " + std::to_string(MMRS::Q.NTotal) +
                      " pulse-moment shifts");
}

}  // namespace

void MMRSINITQMODELSET(MMODEL::TMOD& mod) {
  for (auto& id : mod.ID) reinit_134(id);
}

// Gives equal pulse moments one shared id across the sets, numbered from 1 in order of first
// appearance. Sets with moments {1, 2} and {2, 3} get QID rows 1 2 and 2 3, and NTotal = 3.
void MMRSINITQ() {
  MMRS::TPULSEMOMENTTABLE& q = MMRS::Q;
  const int nds = MDATA::Dat.NDS;
  // Bounds the loops below, as there may be fewer loops than data sets.
  const int have = std::min(nds, static_cast<int>(MMRS::MRSLoops.size()));
  int max_nq = 0;
  for (int s = 1; s <= have; ++s)
    max_nq = std::max(max_nq, MMRS::MRSLoops[static_cast<std::size_t>(s - 1)].NQ);
  q = MMRS::TPULSEMOMENTTABLE{};
  if (nds >= 1 && max_nq > 0) {
    q.QID.assign({nds, max_nq});
    q.First.assign({nds, max_nq});
    q.Last.assign({nds, max_nq});
    q.Value.assign(static_cast<std::size_t>(max_nq), 0.0);
    for (int s = 1; s <= have; ++s) {
      const MMRS::TMRSLOOP& loop = MMRS::MRSLoops[static_cast<std::size_t>(s - 1)];
      for (int k = 1; k <= loop.NQ; ++k) {
        const double v = loop.QValue[static_cast<std::size_t>(k - 1)];
        // Only the first NTotal entries are filled; searching further would let a moment of 0.0
        // match the zero padding.
        const auto end = q.Value.begin() + q.NTotal;
        // The match is exact, so values that differ by rounding get separate ids.
        const auto hit = std::find(q.Value.begin(), end, v);
        if (hit != end) {
          q.QID(s, k) = static_cast<int>(hit - q.Value.begin()) + 1;
        } else {
          ++q.NTotal;
          if (q.NTotal > static_cast<int>(q.Value.size())) q.Value.push_back(0.0);
          q.Value[static_cast<std::size_t>(q.NTotal - 1)] = v;
          q.QID(s, k) = q.NTotal;
        }
        q.First(s, k) = loop.QFirst[static_cast<std::size_t>(k - 1)];
        // A moment's data end just before the next one's first: QFirst 1, 25 with IDataLast 48
        // gives 1-24 and 25-48.
        q.Last(s, k) = k < loop.NQ ? loop.QFirst[static_cast<std::size_t>(k)] - 1
                                   : MDATA::Dat.DataSet[static_cast<std::size_t>(s - 1)].IDataLast;
      }
    }
  }
  for (auto& id : MTMODID::ModTypeID) reinit_134(id);
  if (!MVOXELVARIABLES::VoxelMode && MMODEL::Mod) MMRSINITQMODELSET(*MMODEL::Mod);
}

}  // namespace MMRSPROCEDURES
