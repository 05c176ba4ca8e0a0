// Constraint finish after the last model: row counts, the marker values of
// the constraint tables, and the model coupling pattern spCons.
#include <algorithm>
#include <string>
#include <vector>

#include "driver/merror.hpp"
#include "driver/string_helpers.hpp"
#include "model/eminv_indexing.hpp"
#include "model/mdata.hpp"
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

// The parameter-type codes of model m's parameters.
std::vector<int> kinds_of(const MMODEL::TMOD& Mod, int m) {
  const MTMODID::TMODIDEXTENDED& id = Mod.ID[m - 1];
  std::vector<int> kinds;
  for (int i = id.ParOffset; i < id.ParOffset + id.NPar; ++i)
    kinds.push_back(GETPARTYPE(i, id.ParOffset, id.NLay, id.ModType, m));
  return kinds;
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

// A lateral constraint ties a parameter to the parameter of the same kind in
// the model K places later: that model must have the kind. (Receiver angles,
// and altitudes beside models without one, take no lateral ties.)
void check_lateral_kinds(MMODEL::TMOD& Mod) {
  if (!MSMAT::SMATEXISTS(Mod.SModelSP) || Mod.NSModel < 2) return;
  std::vector<int> cols;
  for (int m = 1; m < Mod.NModelsRead; ++m) {
    const std::vector<int> own = kinds_of(Mod, m);
    const MTMODID::TMODIDEXTENDED& id = Mod.ID[m - 1];
    for (int i = id.ParOffset; i < id.ParOffset + id.NPar; ++i) {
      const int t = own[static_cast<std::size_t>(i - id.ParOffset)];
      if (t == MTMODID::kParRxAng || (t == MTMODID::kParTxAlt && MDATA::Dat.HasExtraPar == 2)) continue;
      if (MSMAT::SMATGETROWNNZCOLUMNS(Mod.SModelSP, i - 1, cols, true) == 0) continue;
      for (const int k : cols) {
        if (k < 1 || m + k > Mod.NModelsRead) continue;
        const std::vector<int> other = kinds_of(Mod, m + k);
        if (std::find(other.begin(), other.end(), t) != other.end()) continue;
        MERROR::FATALEXIT("Model " + std::to_string(m) + " (model type " + std::to_string(id.ModType) +
                              ") is tied laterally to model " + std::to_string(m + k) + " (model type " +
                              std::to_string(Mod.ID[m + k - 1].ModType) +
                              "), which has no parameter of type " + std::to_string(t) + " (parameter " +
                              std::to_string(i - id.ParOffset + 1) + " of model " + std::to_string(m) +
                              "): lateral constraints tie parameters of "
                              "one type. Model file: " +
                              trimmed(Mod.ModelFile),
                          1);
      }
    }
  }
}
