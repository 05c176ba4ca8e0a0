#include "sheets/initfrequencysheetresponse.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/merror.hpp"
#include "model/mdata.hpp"
#include "model/mmodel.hpp"
#include "model/mreadmodels.hpp"

namespace INITFREQUENCYSHEETRESPONSE {

std::vector<TSPARAMTXRX> SParamTxRx;
int SParamFirst = 1;
std::vector<TSPARAMSHEET> SParamSheet;
std::vector<double> SigmaBack, ThickBack;
int SheetComponent = 0;
std::optional<std::vector<double>> SheetParPrevious;

namespace {

// Integer codes of the header table: the nearest integer, halves away from zero.
int code(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

void source_of(int d, TSPARAMTXRX& r, const char* Routine) {
  const MDATA::TDAT& D = MDATA::Dat;
  r.SType = code(D.SetPar(1, d));
  r.RxType = code(D.SetPar(20, d));
  switch (r.SType) {
    case 7: r.SizeX = D.SetPar(2, d), r.SizeY = D.SetPar(3, d); break;
    case 8: r.SizeX = D.SetPar(2, d), r.SizeY = -1; break;
    case 9: r.SizeX = -1, r.SizeY = D.SetPar(3, d); break;
    case 12:
    case 13: r.SizeX = D.SetPar(2, d), r.SizeY = -1; break;
    case 72:
      r.SType = 7;
      r.SizeX = r.SizeY = std::sqrt(D.WireLoop[static_cast<std::size_t>(d - 1)].LoopArea);
      r.RxX = r.TxX, r.RxY = r.TxY;
      break;
    default: MERROR::FATALEXIT(std::string("Source type not implemented.") + Routine);
  }
}

void INITIATESPARAMALLREC(int First, int Last, std::span<const double> p, int& ModelNumber) {
  const MDATA::TDAT& D = MDATA::Dat;
  const int m = D.SetModel(1, First);
  ModelNumber = m;
  const auto& id = MMODEL::Mod->ID[static_cast<std::size_t>(m - 1)];
  const int ns = std::max(id.SheetInfo[0], 0), nl = id.NLay;
  SParamSheet.assign(static_cast<std::size_t>(ns), {});
  for (int k = 0; k < ns; ++k) {
    const double* q = &p[static_cast<std::size_t>(8 * k)];
    SParamSheet[k] = {q[0], q[1], q[2], q[3], q[4], q[5], q[6] - 360, q[7] - 360, id.SheetInfo[1], id.SheetInfo[2]};
  }
  SigmaBack.assign(static_cast<std::size_t>(std::max(nl, 0)), 0.0);
  ThickBack.assign(SigmaBack.size(), 0.0);
  for (int j = 1; j <= nl; ++j) SigmaBack[j - 1] = 1 / p[static_cast<std::size_t>(8 * ns + j - 1)];
  for (int j = 1; j < nl; ++j) ThickBack[j - 1] = p[static_cast<std::size_t>(8 * ns + nl + j - 1)];
  const char* routine = " Error in subroutine InitiateSparamAllRec.";
  SParamFirst = First;
  SParamTxRx.assign(static_cast<std::size_t>(std::max(Last - First + 1, 0)), {});
  for (int d = First; d <= Last; ++d) {
    TSPARAMTXRX& r = SParamTxRx[static_cast<std::size_t>(d - First)];
    r.TxX = D.SetPar(10, d), r.TxY = D.SetPar(11, d), r.TxZ = D.SetPar(12, d);
    r.RxX = D.SetPar(13, d), r.RxY = D.SetPar(14, d), r.RxZ = D.SetPar(15, d);
    source_of(d, r, routine);
  }
  SheetComponent = code(D.SetPar(20, First));
  TSPARAMTXRX probe;
  source_of(First, probe, routine);
}

void UPDATESHEETPARAM(std::span<const double> g) {
  if (!SheetParPrevious) SheetParPrevious.emplace(static_cast<std::size_t>(std::max(0, NSheetPar)), 0.0);
  if (!SheetParCurrent.empty()) {
    std::copy_n(SheetParCurrent.begin(), std::min(SheetParPrevious->size(), SheetParCurrent.size()),
                SheetParPrevious->begin());
  } else {
    SheetParPrevious.reset();
  }
  const int base = MMODEL::Mod->NParT - NSheetPar;
  for (std::size_t j = 0; j < SheetParCurrent.size(); ++j) SheetParCurrent[j] = g[static_cast<std::size_t>(base) + j];
}

}  // namespace INITFREQUENCYSHEETRESPONSE
