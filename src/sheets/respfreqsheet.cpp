// The response of all receivers of a range of data sets at one frequency.
#include "sheets/respfreqsheet.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/run_flags.hpp"
#include "sheets/em1dsh.hpp"
#include "sheets/initfrequencysheetresponse.hpp"
#include "sheets/sheetdebug.hpp"
#include "sheets/sheetstate.hpp"

namespace RESPFREQSHEET {

thread_local bool SheetRatioCheck = false;
// Being thread-private, it judges the frequencies solved on this thread only. Once it is 1 the
// test after a solve is skipped, so a caller that wants a verdict per frequency has to set it to 0
// before each call.
thread_local int SheetRespSignificant = 0;

namespace {

using cd = std::complex<double>;
using INITFREQUENCYSHEETRESPONSE::sparam;
using INITFREQUENCYSHEETRESPONSE::TSPARAMTXRX;

void trace(const std::string& line) { sheets::debug_trace(sheets::kDebugSolveFile, line); }

// The factor that turns the solver's per-moment (per-metre) field of a source
// into its field per ampere.
double per_ampere(const TSPARAMTXRX& r) {
  // For the loop this is the area: SizeX = 40 and SizeY = 50 give 2000. Types 12 and 13 take SizeX
  // as a radius and do not read SizeY.
  switch (r.SType) {
    case 7: return r.SizeX * r.SizeY;
    case 8: return r.SizeX;
    case 9: return r.SizeY;
    case 12:
    case 13: return 3.141592653589793 * r.SizeX * r.SizeX;
    default: return 1.0;
  }
}

// Compares the sizes exactly, so a difference in the last bit makes a separate group and costs one
// more solve. Positions are left out because every group member enters the solve as its own
// transmitter.
bool same_source(const TSPARAMTXRX& a, const TSPARAMTXRX& b) {
  return a.SType == b.SType && a.SizeX == b.SizeX && a.SizeY == b.SizeY;
}

}  // namespace

// One part is enough: with P = 1 + i, S = 2e-4 passes on its real part, while S = 5e-5 + 5e-5 i
// fails on both. A zero part of P passes even if S is zero there.
bool sheets_significant(cd S, cd P) {
  const double rRe = P.real() != 0 ? std::abs(S.real() / P.real()) : 9999;
  const double rIm = P.imag() != 0 ? std::abs(S.imag() / P.imag()) : 9999;
  return rRe >= 1e-4 || rIm >= 1e-4;
}

// FieldAllRec is not resized here and must already hold n rows and 6 columns.
void TKFSHEETSALLREC(double Freq, int DSetFirst, int DSetLast, model_arrays::ColMajor<cd, 2>& FieldAllRec,
                     bool UseMatA, std::vector<cd>* MatA, std::vector<int>* IPivA) {
  namespace R = INITFREQUENCYSHEETRESPONSE;
  trace("Beginning of TKFSheetsAllRec");
  const int n = DSetLast - DSetFirst + 1;
  std::vector<int> group(static_cast<std::size_t>(std::max(n, 0)), 0);  // 0: not solved yet
  std::vector<cd> factors;
  std::vector<int> pivots;
  bool haveFactors = false;
  // Each pass takes the first data set still at 0 as leader and collects all that share its
  // source. Source types 7, 8, 7 of equal sizes give group 1 = {1, 3} and group 2 = {2}. An empty
  // range leaves at once.
  for (int g = 1;; ++g) {
    int lead = 0;
    for (int k = 1; k <= n && lead == 0; ++k)
      if (group[k - 1] == 0) lead = k;
    if (lead == 0) break;
    const TSPARAMTXRX& src = sparam(DSetFirst + lead - 1);
    std::vector<int> members;
    for (int k = lead; k <= n; ++k)
      if (group[k - 1] == 0 && same_source(sparam(DSetFirst + k - 1), src))
        group[k - 1] = g, members.push_back(k);
    const int m = static_cast<int>(members.size());

    EM1DSH_MOD::TSHEETSOLVE P;
    const int L = static_cast<int>(R::SigmaBack.size());
    P.NLay = L;
    P.Rho.resize(static_cast<std::size_t>(L));
    for (int i = 0; i < L; ++i) P.Rho[i] = 1 / R::SigmaBack[i];
    P.Eps.assign(static_cast<std::size_t>(L), 1.0);
    P.Thick.assign(static_cast<std::size_t>(std::max(L, 1)), 0.0);
    // The last layer has no lower boundary, so its entry keeps the 0 assigned above.
    for (int i = 0; i + 1 < L; ++i) P.Thick[i] = R::ThickBack[i];
    for (const R::TSPARAMSHEET& s : R::SParamSheet)
      P.Sheets.push_back(
          {s.X, s.Y, s.Z, s.Width, s.Height, s.Strike, s.Dip, s.Cond, s.NCellStrike, s.NCellDip});
    P.SizeX = src.SizeX, P.SizeY = src.SizeY;
    P.Src.SType = src.SType;
    P.Src.TxX.resize(m), P.Src.TxY.resize(m), P.Src.TxZ.resize(m);
    P.Src.RxX.assign({m, 1}), P.Src.RxY.assign({m, 1}), P.Src.RxZ.assign({m, 1});
    P.Src.NRx.assign(static_cast<std::size_t>(m), 1);
    P.Src.DataSet.resize(m);
    P.Src.CompFlags.assign(static_cast<std::size_t>(m), {0, 0, 0, 0, 0, 0});
    for (int j = 0; j < m; ++j) {
      // Three indices meet here: j counts within the group, members[j] within the range, and d is
      // the data set number. With DSetFirst = 5 and members {1, 3}, j = 1 gives d = 7.
      const int d = DSetFirst + members[j] - 1;
      const TSPARAMTXRX& r = sparam(d);
      P.Src.TxX[j] = r.TxX, P.Src.TxY[j] = r.TxY, P.Src.TxZ[j] = r.TxZ;
      P.Src.RxX(j + 1, 1) = r.RxX, P.Src.RxY(j + 1, 1) = r.RxY, P.Src.RxZ(j + 1, 1) = r.RxZ;
      P.Src.DataSet[j] = d;
      if (r.RxType >= 1 && r.RxType <= 6) P.Src.CompFlags[j][r.RxType - 1] = r.RxType;
    }
    P.NFreq = 1;
    P.Freq = {Freq};
    P.Fields.Pri.assign(1, m, 1);
    P.Fields.Sec.assign(1, m, 1);
    // The factors are kept for a later group (or the caller) only.
    const bool later = std::find(group.begin(), group.end(), 0) != group.end();
    // Host, sheets and frequency are filled alike for every group and only the source differs,
    // which is why one set of factors serves them all.
    if (g == 1) {
      P.UseMatA = UseMatA && MatA;
      P.MatA = MatA ? MatA : later ? &factors : nullptr;
      P.IPivA = MatA ? IPivA : later ? &pivots : nullptr;
    } else if (haveFactors) {
      P.UseMatA = true;
      P.MatA = MatA ? MatA : &factors;
      P.IPivA = MatA ? IPivA : &pivots;
    }
    trace(std::string("TKFSheetsAllRec just bef. em1dsh present(matA)=") + (MatA ? "T" : "F"));
    EM1DSH_MOD::EM1DSH(P);
    // Set anew after each solve, so reuse goes on only while the store given to the solver is
    // filled.
    haveFactors = P.MatA && !P.MatA->empty();

    // Tested on the unscaled fields, as the per-ampere factor would cancel in the ratio.
    if (SheetRatioCheck && SheetRespSignificant != 1) {
      const int c = R::SheetComponent;
      for (int j = 0; j < m; ++j) {
        // a component outside 1..6 counts as both ratios 9999
        if (c < 1 || c > 6 ||
            sheets_significant(P.Fields.Sec[c](1, j + 1, 1), P.Fields.Pri[c](1, j + 1, 1))) {
          SheetRespSignificant = 1;
          break;
        }
      }
    }
    for (int j = 0; j < m; ++j) {
      // k is the row within the range, so the rows come out in data set order whatever group was
      // solved first.
      const int k = members[j];
      const double f = per_ampere(sparam(DSetFirst + k - 1));
      for (int c = 1; c <= 6; ++c) {
        const cd s = P.Fields.Sec[c](1, j + 1, 1), p = P.Fields.Pri[c](1, j + 1, 1);
        FieldAllRec(k, c) = f * (SheetModelling ? s : s + p);
      }
    }
  }
  trace("TKFSheetsAllRec DONE");
}

}  // namespace RESPFREQSHEET
