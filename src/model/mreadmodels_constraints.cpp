// Constraint finish after the last model: row counts, the marker values of
// the constraint tables, and the model coupling pattern spCons.
#include <algorithm>
#include <vector>

#include "model/mreadmodels.hpp"

namespace {

constexpr double kNotApplied = -1.0;       // constraint that is not applied
constexpr double kDepthAboveBound = -2.0;  // lateral depth value above 98

// Appends the pair (m, m+k), (m+k, m) for every column k of `row` holding a
// positive value; `shift` turns a listed column into the model offset k.
void couple(MSMAT::TSPARSEMATCONTAINER& table, int row, int m, int shift, std::vector<int>& cols) {
  if (MSMAT::SMATGETROWNNZCOLUMNS(table, row, cols, true) == 0) return;
  int status = 0;
  for (const int c : cols) {
    const int k = c + shift;
    MSMAT::SMATADD_REAL(spCons, 1.0, m - 1, m + k - 1, status);
    MSMAT::SMATADD_REAL(spCons, 1.0, m + k - 1, m - 1, status);
  }
}

}  // namespace

void finish_model_constraints(MMODEL::TMOD& Mod) {
  // The tables exist only when the constraint width is positive and a model was read.
  const bool params = MSMAT::SMATEXISTS(Mod.SModelSP);
  const bool depths = MSMAT::SMATEXISTS(Mod.SDepthSP);
  if (params) MSMAT::SMATRESCALENOROWS(Mod.SModelSP, Mod.NParT);
  if (depths) MSMAT::SMATRESCALENOROWS(Mod.SDepthSP, Mod.NDepthT);

  if (params && Mod.NSModel > 0) {  // vertical constraints (column 0)
    MSMAT::SMATRESETVALSGTINFIRSTCOL(Mod.SModelSP, kNoConstraintBound, kNotApplied);
    MSMAT::SMATRESETVALSLTINFIRSTCOL(Mod.SModelSP, 0.0, kNotApplied);
    MSMAT::SMATRESETVALSINTERVALINFIRSTCOL(Mod.SModelSP, 0.0, kMinConstraintStd, kMinConstraintStd);
  }
  if (params && Mod.NSModel >= 2)  // every column; lateral values above 98 or below 0 stay
    MSMAT::SMATRESETVALSINTERVAL(Mod.SModelSP, 0.0, kMinConstraintStd, kMinConstraintStd);
  const bool depth_priors = depths && Mod.NDepthPriorT > 0;
  if (depth_priors) {
    MSMAT::SMATRESETVALSLT(Mod.SDepthSP, 0.0, kNotApplied);
    MSMAT::SMATRESETVALSGT(Mod.SDepthSP, kNoConstraintBound, kDepthAboveBound);
  }

  // Coupling pattern: appended model by model, duplicates merged once at the end.
  std::vector<int> cols;
  int status = 0;
  for (int m = 1; m <= Mod.NModelsRead; ++m) {
    MSMAT::SMATADD_REAL(spCons, 1.0, m - 1, m - 1, status);
    const MTMODID::TMODIDEXTENDED& id = Mod.ID[m - 1];
    if (params && Mod.NSModel > 0)
      for (int i = id.ParOffset; i < id.ParOffset + id.NPar; ++i)
        couple(Mod.SModelSP, i - 1, m, 0, cols);  // zero-based: listed column k is offset k
    if (depth_priors)
      for (int b = id.DepthOffset; b < id.DepthOffset + id.NLay - 1; ++b)
        couple(Mod.SDepthSP, b - 1, m, 1, cols);  // stored column k-1 is offset k
  }
  MSMAT::SMATFINALIZE(spCons);
  MSMAT::SMATFILTER(spCons);
}
