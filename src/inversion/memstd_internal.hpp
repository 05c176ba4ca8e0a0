// Helpers shared by the covariance, norm and constraint-matrix sources of MEMSTD.
#pragma once

#include <cmath>
#include <utility>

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
    case 1: case 2: case 4: return {0, 2};
    case 3: return {0, 4};
    case 5: return {1, 2};
    case 6: case 51: case 52: return {2, 2};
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

}  // namespace MEMSTD::detail
