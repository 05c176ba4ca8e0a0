// Model set: registration of models and growth of the per-model,
// per-parameter and per-boundary tables; emptying; lateral depth-constraint
// count; the re-weighting statement.
#include "model/mmodel.hpp"

#include <new>
#include <vector>

#include "driver/merror.hpp"

namespace MMODEL {

TMOD* Mod = nullptr;

namespace {

constexpr int kFirstModels = 1000;
constexpr double kNoPriorYet = 999.0;  // STD of a parameter or depth before the input writes it
constexpr double kNeutralScale = 1.0;  // ParScale of a parameter before the inversion sets it

[[noreturn]] void out_of_memory() {
  MERROR::FATALEXIT(
      "Error allocating memory. Please increase the amount of free physical memory or run a smaller "
      "model",
      1);
}

// Steps common to both registrations: counts, per-model tables. Returns true
// on the first registration after an empty state.
bool register_model(TMOD& Mod, int NPar, int NLayBoundaries) {
  const bool first = Mod.ID.empty();
  if (first) DEALLOCATETMOD(Mod);
  const int cap = static_cast<int>(Mod.ID.size());
  Mod.NModelsAlloc += 1;
  Mod.NParAlloc += NPar;
  Mod.NDepthAlloc += NLayBoundaries;
  const int n = Mod.NModelsAlloc;
  int newcap = 0;
  if (first) newcap = kFirstModels;
  else if (cap < n) newcap = 2 * n + 1;
  if (newcap > 0) {
    Mod.ID.resize(newcap);  // old descriptors move whole; new ones are default descriptors
    Mod.XYZ.resize(newcap);
    Mod.SWDLayers.resize(newcap);
  }
  return first;
}

// Per-parameter tables; returns true when they grew.
bool grow_parameters(TMOD& Mod, int NPar, bool first, bool with_types) {
  const int cap = static_cast<int>(Mod.ParPrior.size());
  int newcap = 0;
  if (first) newcap = NPar + 1000;
  else if (cap < Mod.NParAlloc) newcap = NPar + 2 * Mod.NParAlloc + 1;
  if (newcap == 0) return false;
  Mod.ParPrior.resize(newcap, 0.0);
  Mod.StdPar.resize(newcap, kNoPriorYet);
  if (with_types || Mod.ParTypeT.size() < static_cast<std::size_t>(newcap)) Mod.ParTypeT.resize(newcap, 0);
  if (Mod.ParScale.size() < static_cast<std::size_t>(newcap)) Mod.ParScale.resize(newcap, kNeutralScale);
  return true;
}

void size_table(MSMAT::TSPARSEMATCONTAINER& M, int rows, int cols, const char* name, bool zero_based) {
  if (MSMAT::SMATEXISTS(M)) {
    MSMAT::SMATRESCALENOROWS(M, rows);
  } else {
    MSMAT::SMATCREATE(M, rows, cols, name);
    M.ZeroBased = zero_based;
  }
}

}  // namespace

void ALLOCATETMOD(TMOD& Mod, int NLay, int NPar, int NSModel) {
  try {
    const bool first = register_model(Mod, NPar, NLay - 1);
    MTMODID::TMODIDEXTENDED& id = Mod.ID[Mod.NModelsAlloc - 1];
    id.NLay = NLay;
    id.NPar = NPar;
    id.NParDepth = NPar + NLay - 1;
    id.ParOffset = Mod.NParAlloc - NPar + 1;
    id.DepthOffset = Mod.NDepthAlloc - (NLay - 1) + 1;
    id.NSModel = NSModel;

    if (grow_parameters(Mod, NPar, first, true) && NSModel > 0)
      size_table(Mod.SModelSP, static_cast<int>(Mod.ParPrior.size()), NSModel, "SModelSP", true);

    const int dcap = static_cast<int>(Mod.DepthPrior.size());
    int newcap = 0;
    if (first) newcap = NLay + 999;
    else if (dcap < Mod.NDepthAlloc) newcap = NLay + 2 * Mod.NDepthAlloc;
    if (newcap > 0) {
      Mod.DepthPrior.resize(newcap, 0.0);
      Mod.StdDepth.resize(newcap, kNoPriorYet);
      if (NSModel > 0) size_table(Mod.SDepthSP, newcap, NSModel - 1, "SDepthSP", false);
    }
  } catch (const std::bad_alloc&) { out_of_memory(); }
}

void ALLOCATETMODSHEET(TMOD& Mod, int NPar) {
  try {
    const bool first = register_model(Mod, NPar, 0);
    MTMODID::TMODIDEXTENDED& id = Mod.ID[Mod.NModelsAlloc - 1];
    id.NLay = 0;
    id.NPar = NPar;
    id.ParOffset = Mod.NParAlloc - NPar + 1;
    id.NSModel = 0;
    // ParTypeT is grown with the other per-parameter tables so that it covers
    // the sheet parameters too.
    grow_parameters(Mod, NPar, first, true);
  } catch (const std::bad_alloc&) { out_of_memory(); }
}

void DEALLOCATETMOD(TMOD& Mod) {
  Mod.NParAlloc = 0;
  Mod.NModelsAlloc = 0;
  Mod.NDepthAlloc = 0;
  Mod.ID = {};
  Mod.ParPrior = {};
  Mod.StdPar = {};
  MSMAT::SMATDESTROY(Mod.SModelSP);
  MSMAT::SMATDESTROY(Mod.SDepthSP);
  Mod.DepthPrior = {};
  Mod.StdDepth = {};
  Mod.XYZ = {};
  Mod.SWDLayers = {};
  Mod.ParTypeT = {};
}

void LATDEPTHCONS(TMOD& Mod, int m, int b, std::vector<TLATDEPTHCON>& Cons) {
  Cons.clear();
  if (Mod.NSModel < 2) return;
  int nnz = 0;
  MSMAT::SMATGETROWNNZS(Mod.SDepthSP, b - 1, nnz, true);
  if (nnz == 0) return;
  std::vector<int> cols(static_cast<std::size_t>(nnz));
  MSMAT::SMATGETROWNNZINDICES(Mod.SDepthSP, b - 1, cols, true);
  for (int c : cols) {
    const int k = c + 1;  // lateral k is stored in column k - 1
    if (m + k > Mod.NModels) continue;
    TLATDEPTHCON con;
    con.K = k;
    con.C = MSMAT::SMATGETVALUE_REAL(Mod.SDepthSP, b - 1, c, con.Pos);
    Cons.push_back(con);
  }
}

int CALCSNDEPTH(TMOD& Mod) {
  if (Mod.NSModel < 2) return 0;
  int total = 0;
  std::vector<TLATDEPTHCON> cons;
  for (int m = 1; m <= Mod.NModels; ++m) {
    const MTMODID::TMODIDEXTENDED& id = Mod.ID[m - 1];
    for (int r = id.DepthOffset; r <= id.DepthOffset + id.NLay - 2; ++r) {
      LATDEPTHCONS(Mod, m, r, cons);
      total += static_cast<int>(cons.size());
    }
  }
  return total;
}

std::string MTMODWEIGHTSTATEMENT(const TMOD& Mod) {
  if (Mod.ID.empty()) return std::string(100, ' ');
  return MTMODID::MTMODIDWEIGHTSTATEMENT(Mod.ID[0]);
}

}  // namespace MMODEL
