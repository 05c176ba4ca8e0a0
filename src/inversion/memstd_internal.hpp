// Helpers shared by the covariance, norm and constraint-matrix sources of MEMSTD.
#pragma once

#include <cmath>
#include <utility>
#include <vector>

#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mtmodid.hpp"
#include "sparse/msmat.hpp"

namespace MEMSTD::detail {

inline double sq(double x) { return x * x; }

// A two-dimensional DC/IP run: the first data set holds DC/IP data and the
// first model is of a two-dimensional type. Its covariances and constraints are
// scaled by the DC and IP factors.
inline bool dcip_2d_run() {
  const MMODEL::TMOD& mod = *MMODEL::Mod;
  return !MDATA::Dat.DataSet.empty() && MDATA::Dat.NDSAlloc >= 1 &&
         MDATA::Dat.DataSet[0].DType == MDATA::kDTypeDCIP && !mod.ID.empty() && mod.ID[0].Is2D;
}

// Vertical walk of a model: the number of leading parameters skipped and the
// number of kinds K (layer kinds, then the thicknesses as kind K). The legacy
// types have fixed tables; every other type comes from its descriptor.
inline std::pair<int, int> vertical_walk(const MTMODID::TMODIDEXTENDED& id) {
  switch (id.ModType) {
    case 1:
    case 2:
    case 4: return {0, 2};
    case 3: return {0, 4};
    case 5: return {1, 2};
    case 6:
    case 51:
    case 52: return {2, 2};
    case 7: return {1, 3};
    case 8: return {5, 2};
    case 10: return {8, 2};
    default: return {id.NExtra, id.NParSec + 1};
  }
}

// Constraint value in column `col` of parameter p's row (1-based) of SModelSP,
// -1 when not stored.
inline double con_value(MSMAT::TSPARSEMATCONTAINER& con, int p, int col) {
  int pos = -1;
  const double c = MSMAT::SMATGETVALUE_REAL(con, p - 1, col, pos);
  return pos < 0 ? -1.0 : c;
}

// Lateral constraints of parameter i (1-based) of model m: the columns d >= 1
// of its SModelSP row with a value above 0 whose partner model m + d exists, in
// increasing d, into cols. Receiver angles take none, nor transmitter altitudes
// while the data-kind indicator HasExtraPar is 2. Returns the ParType of i.
inline int lateral_columns(MMODEL::TMOD& mod, int m, int i, std::vector<int>& cols) {
  cols.clear();
  const MTMODID::TMODIDEXTENDED& id = mod.ID[m - 1];
  const int t = GETPARTYPE(i, id.ParOffset, id.NLay, id.ModType, m);
  if (t == MTMODID::kParRxAng || (t == MTMODID::kParTxAlt && MDATA::Dat.HasExtraPar == 2)) return t;
  MSMAT::SMATGETROWNNZCOLUMNS(mod.SModelSP, i - 1, cols, true);
  std::erase_if(cols, [&](int d) { return m + d > mod.NModels; });
  return t;
}

}  // namespace MEMSTD::detail
